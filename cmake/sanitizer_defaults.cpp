// Linked into every executable of the sanitized build (-DVELKORA_SANITIZED=ON), so that the
// options below hold however the program is started: by ctest, by a fuzz run, by a test that
// starts another of our programs, or by hand. Options given in ASAN_OPTIONS are added on top.
//
// intercept_tls_get_addr=0: the LeakSanitizer of clang up to 16 (and GCC up to 13), which is all
// Debian 12 ships, can crash at exit ("Tracer caught signal 11") while it walks the threads'
// dynamic thread-local storage. Its __tls_get_addr interceptor takes a dynamic TLS block for an
// old glibc's block header when the block happens to sit at a certain offset in its page, and
// later reads a bogus range from it. Whether it strikes depends on where glibc puts the blocks,
// so it comes and goes with the machine and is likelier with many threads (printing starts
// several). Without the interceptor the leak check stays on and still finds our leaks; only
// memory reachable solely from dynamic TLS blocks is no longer taken as reachable, and nothing
// of ours keeps heap memory there.
extern "C" const char *__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
