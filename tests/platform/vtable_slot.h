#pragma once
// The vtable slot that a pointer to a virtual member function names, decoded
// as the Itanium C++ ABI lays such pointers out on x86-64 (GCC and Clang): the
// first word holds 1 + the slot's byte offset into the vtable, the second the
// this-adjustment. A virtual destructor fills two slots (complete and deleting
// destructor), so the operation declared after it sits two slots further on.

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#define HALVERN_TEST_ITANIUM_X86_64 1
#endif

namespace halvern::test {

// The slot index, or -1 for a member that is not virtual.
template <typename Member>
std::ptrdiff_t vtableSlot(Member member) {
    struct Representation {
        std::ptrdiff_t ptr;
        std::ptrdiff_t adj;
    };
    static_assert(sizeof(Member) == sizeof(Representation));
    Representation rep;
    std::memcpy(&rep, &member, sizeof rep);
    if ((rep.ptr & 1) == 0) return -1;
    return (rep.ptr - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

}  // namespace halvern::test
