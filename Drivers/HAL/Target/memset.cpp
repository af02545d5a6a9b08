/* The image's memset: a plain byte loop in place of the C library's unrolled one,
 * which is ten times its size. The compiler calls it to zero settings records and to
 * fill the frame buffer (1 KiB in well under 1 ms at 16 MHz). Built without loop pattern
 * detection, which would turn the loop back into a call of memset. */
#include <stddef.h>

extern "C" __attribute__((optimize("no-tree-loop-distribute-patterns"))) void* memset(void* dest, int value,
                                                                                      size_t count)
{
    unsigned char* byte = static_cast<unsigned char*>(dest);
    while (count != 0U) {
        *byte++ = (unsigned char)value;
        count--;
    }
    return dest;
}
