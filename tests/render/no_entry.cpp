// A loadable library that is no FFGL plug-in: it exports a function, but no plugMain.
extern "C" __attribute__((visibility("default"))) int NotAnEffect() {
    return 0;
}
