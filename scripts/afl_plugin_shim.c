/* Loads Debian's AFL++ GCC pass into a GCC whose configure string differs from the one the pass
 * was built against only by Debian's security-update suffix ("12.2.0-14" against
 * "12.2.0-14+deb12u1"). GCC refuses a plugin unless the strings match byte for byte, so this
 * loader, built for the running GCC, passes the real pass the string it was built with; every
 * other field of the version is the running compiler's. Used by scripts/fuzz.sh only. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

int plugin_is_GPL_compatible;

struct plugin_gcc_version {
    const char* basever;
    const char* datestamp;
    const char* devphase;
    const char* revision;
    const char* configuration_arguments;
};
struct plugin_name_args;
typedef int (*plugin_init_fn)(struct plugin_name_args*, struct plugin_gcc_version*);

int plugin_init(struct plugin_name_args* info, struct plugin_gcc_version* version) {
    const char* pass = getenv("KIV_AFL_GCC_PASS");
    const char* built_with = getenv("KIV_AFL_GCC_PASS_CONFIGURATION");
    if (!pass || !built_with) {
        fprintf(stderr, "afl plugin shim: KIV_AFL_GCC_PASS and its configuration are not set\n");
        return 1;
    }
    void* real = dlopen(pass, RTLD_NOW | RTLD_GLOBAL);
    plugin_init_fn init = real ? (plugin_init_fn)dlsym(real, "plugin_init") : NULL;
    if (!init) {
        fprintf(stderr, "afl plugin shim: cannot load %s: %s\n", pass, dlerror());
        return 1;
    }
    struct plugin_gcc_version as_built = *version;
    as_built.configuration_arguments = built_with;
    return init(info, &as_built);
}
