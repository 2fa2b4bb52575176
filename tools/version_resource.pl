#!/usr/bin/perl
# Prints the version resource of a Windows DLL, one "Name=Value" line each: FILEVERSION and
# PRODUCTVERSION from the fixed part, then every string of its StringFileInfo tables.
# Usage: tools/version_resource.pl FILE.dll   (needs wrestool, from Debian's icoutils)
use strict;
use warnings;

my $file = shift or die "usage: $0 FILE.dll\n";
open(my $in, '-|', 'wrestool', '--extract', '--raw', '--type=16', $file)
    or die "cannot run wrestool: $!\n";
binmode $in;
my $data = do { local $/; <$in> };
close $in or die "wrestool could not read a version resource from $file\n";
length $data or die "$file has no version resource\n";

sub align4 { my ($at) = @_; return ($at + 3) & ~3; }

# One VS_VERSIONINFO node: length, value length, type (1: text in UTF-16 characters, 0: bytes),
# a zero-terminated UTF-16 key, the value and the child nodes, each aligned to 4 bytes.
sub node {
    my ($at) = @_;
    my ($length, $value_length, $type) = unpack('v3', substr($data, $at, 6));
    my $end = $at + $length;
    my $key_end = index($data, "\0\0", $at + 6);
    $key_end++ while ($key_end - $at) % 2;    # the terminator starts on a character boundary
    my $key = pack('U*', unpack('v*', substr($data, $at + 6, $key_end - $at - 6)));
    my $value_at = align4($key_end + 2);
    my $value_bytes = $type == 1 ? 2 * $value_length : $value_length;
    my $value = substr($data, $value_at, $value_bytes);
    my @children;
    for (my $child = align4($value_at + $value_bytes); $child < $end;) {
        my $node = node($child);
        push @children, $node;
        $child = align4($child + $node->{length});
    }
    return { length => $length, key => $key, type => $type, value => $value,
             children => \@children };
}

my $root = node(0);
$root->{key} eq 'VS_VERSION_INFO' or die "$file: the version resource starts with $root->{key}\n";
my ($signature, undef, $file_ms, $file_ls, $product_ms, $product_ls) =
    unpack('V6', $root->{value});
$signature == 0xFEEF04BD or die "$file: no VS_FIXEDFILEINFO in the version resource\n";
my $quad = sub { join '.', $_[0] >> 16, $_[0] & 0xFFFF, $_[1] >> 16, $_[1] & 0xFFFF };
binmode STDOUT, ':encoding(UTF-8)';
print 'FILEVERSION=', $quad->($file_ms, $file_ls), "\n";
print 'PRODUCTVERSION=', $quad->($product_ms, $product_ls), "\n";
for my $info (grep { $_->{key} eq 'StringFileInfo' } @{ $root->{children} }) {
    for my $table (@{ $info->{children} }) {
        for my $string (@{ $table->{children} }) {
            (my $text = pack('U*', unpack('v*', $string->{value}))) =~ s/\0+$//;
            print "$string->{key}=$text\n";
        }
    }
}
