/* Heap growth for the C library's allocator. The firmware allocates nothing itself. */
#include <errno.h>
#include <stddef.h>
#include <stdint.h>

/* Linker script symbols: the end of the static data (the heap starts there), the top
 * of the stack, and the size reserved for the stack below it. */
extern "C" uint8_t end;
extern "C" uint8_t _estack;
extern "C" uint8_t _Min_Stack_Size;

/* Grows the heap by `increment` bytes, up to the stack reservation and no further:
 * past it the request fails (ENOMEM) instead of overwriting the stack. */
extern "C" void* _sbrk(ptrdiff_t increment)
{
    static uint8_t* heap_end = &end;

    const uintptr_t heap_start = (uintptr_t)&end;
    const uintptr_t heap_limit = (uintptr_t)&_estack - (uintptr_t)&_Min_Stack_Size;
    const uintptr_t current = (uintptr_t)heap_end;
    if ((increment > 0 && (uintptr_t)increment > heap_limit - current) ||
        (increment < 0 && (uintptr_t)(-increment) > current - heap_start)) {
        errno = ENOMEM;
        return (void*)-1;
    }

    uint8_t* const previous = heap_end;
    heap_end += increment;
    return previous;
}
