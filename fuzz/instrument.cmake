# Included by the top-level CMakeLists.txt when HALVERN_FUZZ is on, before any
# target exists: every library the fuzz targets link gets libFuzzer's coverage
# instrumentation and the address and undefined-behaviour checks, so a finding
# deep inside a reader is seen where it happens.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "HALVERN_FUZZ needs clang (libFuzzer), e.g. -DCMAKE_CXX_COMPILER=clang++-14; "
                      "the compiler is ${CMAKE_CXX_COMPILER_ID}")
endif()
if(HALVERN_SANITIZE OR HALVERN_TSAN)
  message(FATAL_ERROR "HALVERN_FUZZ brings its own sanitizers; leave HALVERN_SANITIZE and HALVERN_TSAN off")
endif()
# HALVERN_FUZZ_ADDRESS off leaves AddressSanitizer out: for runs that need
# many executions of code whose large buffers ASan maps fresh on every call
# (page faults are slow on virtual machines); their corpus is then replayed
# under the full build.
option(HALVERN_FUZZ_ADDRESS "Fuzz targets with AddressSanitizer" ON)
if(HALVERN_FUZZ_ADDRESS)
  set(halvern_fuzz_sanitizers address,undefined)
else()
  set(halvern_fuzz_sanitizers undefined)
endif()
add_compile_options(-fsanitize=fuzzer-no-link,${halvern_fuzz_sanitizers} -fno-sanitize-recover=all
                    -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=${halvern_fuzz_sanitizers})
# Fault and BreakLine keep a non-virtual destructor (they are held by value,
# never deleted through a base pointer); clang warns whenever the standard
# containers destroy them, GCC does not.
set(HALVERN_WARNING_EXCEPTIONS -Wno-delete-non-abstract-non-virtual-dtor)
