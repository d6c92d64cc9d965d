# Shared build settings for every target of the workbench.

# Warnings and sanitizers for one target.
function(qv_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(QV_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# A program that every Edit starts once or twice on the way from the editor to
# the new samples (the interpreter, tpc): the C++ runtime linked in, so that
# its start loads no shared libstdc++ (about 0.7 ms a start here). glibc stays
# shared: a wholly static program would be 0.2-0.35 ms quicker to start, but
# would keep its own copy of glibc past the system's security updates (the
# Debian package's lint refuses it). Sanitizer and fuzz builds keep the
# shared runtime that their own libraries expect.
function(qv_quick_start target)
  if(NOT QV_SANITIZE AND NOT QV_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# A library of one subsystem folder.
function(qv_library name)
  add_library(${name} STATIC ${ARGN})
  qv_target_options(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# A GoogleTest binary; its cases are discovered by CTest.
function(qv_test name)
  add_executable(${name} ${ARGN})
  qv_target_options(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# A Google Benchmark binary (built with QV_BENCHMARKS, run by hand or by the report target).
function(qv_benchmark name)
  if(QV_BENCHMARKS)
    add_executable(${name} ${ARGN})
    qv_target_options(${name})
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()
