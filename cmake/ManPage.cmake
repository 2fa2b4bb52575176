# cmake -DPROGRAM=<path> -DNAME=<summary> -DSECTIONS=<file.h2m> -DOUTPUT=<page.1.gz>
#       -DHELP2MAN=<path> -P ManPage.cmake
#
# A program's man page from its own --help and --version, with the sections of SECTIONS
# (help2man's include file: FILES, SEE ALSO). help2man would also copy what --version says after
# its first line (the plug-in's path on the build machine) into the page, so the page takes only
# that first line, "ebs-render 2.0+r224.g394e06c".
execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version_text
                RESULT_VARIABLE version_result)
get_filename_component(program_name ${PROGRAM} NAME)
string(REGEX MATCH "^${program_name} [^\n]+" version_line "${version_text}")
if(NOT version_result EQUAL 0 OR NOT version_line)
  message(FATAL_ERROR "${PROGRAM} --version answers no \"${program_name} VERSION\" line")
endif()
string(REPLACE "${program_name} " "" version "${version_line}")
get_filename_component(page ${OUTPUT} NAME_WLE)
get_filename_component(folder ${OUTPUT} DIRECTORY)
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --name=${NAME} --version-string=${version}
          --include=${SECTIONS} --output=${folder}/${page} ${PROGRAM}
  COMMAND_ERROR_IS_FATAL ANY)
# help2man fills the examples of --help into one paragraph; each is a command to copy, so they
# stay one a line.
file(READ ${folder}/${page} roff)
string(REGEX REPLACE "(\n\\.SH EXAMPLES\n\\.IP\n)([^.][^\n]*\n([^.][^\n]*\n)*)" "\\1.nf\n\\2.fi\n"
       roff "${roff}")
file(WRITE ${folder}/${page} "${roff}")
execute_process(COMMAND gzip -9nf ${folder}/${page} COMMAND_ERROR_IS_FATAL ANY)
