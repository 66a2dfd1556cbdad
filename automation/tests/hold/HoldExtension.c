/* A SQLite extension for the tests, loaded by the SQLite ODBC driver (LoadExt=): it makes a
 * source whose read stops inside the driver, as a huge value or another connection's lock does.
 * orvex_hold(n) answers n, except at the n that ORVEX_HOLD_AT names: there it tells the test by a
 * byte written to the FIFO ORVEX_HOLD_SIGNAL and never returns. */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

static void hold(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    (void)argc;
    const sqlite3_int64 n = sqlite3_value_int64(argv[0]);
    const char* at = getenv("ORVEX_HOLD_AT");
    const char* signal = getenv("ORVEX_HOLD_SIGNAL");
    if (at && signal && n == atoll(at)) {
        const int fd = open(signal, O_WRONLY);
        if (fd >= 0) {
            if (write(fd, "h", 1) != 1) {
                /* the test then waits for the process to end */
            }
            close(fd);
        }
        for (;;)
            pause(); /* the process blocks SIGINT and SIGTERM in this thread: only its end ends this */
    }
    sqlite3_result_int64(context, n);
}

#ifdef __GNUC__
__attribute__((visibility("default")))
#endif
int sqlite3_extension_init(sqlite3* db, char** error, const sqlite3_api_routines* api)
{
    (void)error;
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_function(db, "orvex_hold", 1, SQLITE_UTF8, 0, hold, 0, 0);
}
