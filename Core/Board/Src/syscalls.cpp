/* The C library's system calls, for a board without files, console or processes.
 * Nothing in the firmware calls them; they keep a library function that does from
 * failing at link time and make it fail or do nothing harmless at run time. */
#include <errno.h>
#include <sys/stat.h>

extern "C" {

/* Output goes nowhere; it counts as written. */
int _write(int file, char* ptr, int len)
{
    (void)file;
    (void)ptr;
    return len;
}

/* Input is always at its end. */
int _read(int file, char* ptr, int len)
{
    (void)file;
    (void)ptr;
    (void)len;
    return 0;
}

int _close(int file)
{
    (void)file;
    errno = EBADF;
    return -1;
}

/* Every descriptor is a character device, so the library does not buffer for a file. */
int _fstat(int file, struct stat* st)
{
    (void)file;
    st->st_mode = S_IFCHR;
    return 0;
}

int _isatty(int file)
{
    (void)file;
    return 1;
}

int _lseek(int file, int offset, int whence)
{
    (void)file;
    (void)offset;
    (void)whence;
    return 0;
}

/* There is nothing to return to: the board stops here. */
void _exit(int status)
{
    (void)status;
    while (1) {
        __asm__ volatile("");
    }
}

int _kill(int pid, int sig)
{
    (void)pid;
    (void)sig;
    errno = EINVAL;
    return -1;
}

int _getpid(void) { return 1; }
}
