# Shared build settings for every target of the workbench.

# Debian's hardening for every program and module, as lintian checks it in
# the package: libc calls fortified (where the build optimises, which the
# fortification needs), a stack protector, relocations read-only and bound at
# the start. Sanitizer and fuzz builds bring their own instrumentation.
if(NOT QV_SANITIZE AND NOT QV_FUZZ)
  add_compile_options(-fstack-protector-strong $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

# Warnings and sanitizers for one target, and the check of its includes.
function(qv_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(QV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(QV_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  get_target_property(sources ${target} SOURCES)
  qv_headers_of(headers ${sources})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    # Programs and tests also own their folder's headers (qv_folder_headers).
    file(GLOB_RECURSE folder_headers ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(APPEND headers ${folder_headers})
  endif()
  qv_check_includes(${target} ${sources} ${headers})
endfunction()

# A build step of the target that fails when one of its files includes a
# header past the include trees (cmake/check_includes.cmake): the trees alone
# decide what a target sees, so a relative include must not get round them.
function(qv_check_includes target)
  set(files)
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${abs} NORMALIZE in_source)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${abs} NORMALIZE in_build)
    if(in_source AND NOT in_build AND abs MATCHES "\\.(h|cpp)$")
      list(APPEND files ${abs})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  set(list ${CMAKE_CURRENT_BINARY_DIR}/${target}.include_files)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes_checked)
  list(JOIN files "\n" lines)
  # Rewritten only when it changes, so that a new configure checks nothing again.
  file(WRITE ${list}.new "${lines}\n")
  configure_file(${list}.new ${list} COPYONLY)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLIST=${list} -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${files} ${list} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of ${target}"
    VERBATIM)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    add_custom_target(${target}_includes ALL DEPENDS ${stamp})
  else()
    target_sources(${target} PRIVATE ${stamp})
  endif()
endfunction()

# A program whose start the user waits for (QV_5 up to its title screen,
# Mouse_qv and look, the interpreter and tpc that every Edit starts on its
# way to the new samples), and the window module: the C++ runtime linked in,
# so that a start loads no shared libstdc++ (0.45-0.7 ms a start here). The
# module's copy is its own, as everything else in it is (only its entry is
# exported), and the two meet only through the window's interface, whose
# memory is malloc's on both sides. glibc stays shared, so that the system's
# security updates reach it; sanitizer and fuzz builds keep the runtime their
# libraries expect.
function(qv_quick_start target)
  if(NOT QV_SANITIZE AND NOT QV_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# Headers are seen through include trees in the build directory, one per
# library: links to that library's headers alone, at their paths from the
# source root ("platform/core/keyboard.h"). A target sees its own tree and the
# trees of what it links, so an include of a layer it does not link fails to
# build. A new header is seen once CMake has run again.
function(qv_header_tree root)
  file(REMOVE_RECURSE ${root})
  foreach(header ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
    get_filename_component(dir ${root}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${header} ${root}/${rel} SYMBOLIC)
  endforeach()
endfunction()

# The headers of a list of sources: each .h named, and the .h beside each
# .cpp of the same name.
function(qv_headers_of out)
  set(headers)
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(abs MATCHES "\\.h$")
      list(APPEND headers ${abs})
    else()
      string(REGEX REPLACE "\\.cpp$" ".h" h ${abs})
      if(NOT h STREQUAL abs AND EXISTS ${h})
        list(APPEND headers ${h})
      endif()
    endif()
  endforeach()
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# A library of one subsystem folder: its sources, and the headers it shows
# (those of its sources, and header-only ones named among them).
function(qv_library name)
  add_library(${name} STATIC ${ARGN})
  qv_target_options(${name})
  qv_headers_of(headers ${ARGN})
  qv_header_tree(${CMAKE_BINARY_DIR}/include/${name} ${headers})
  target_include_directories(${name} PUBLIC ${CMAKE_BINARY_DIR}/include/${name})
  qv_known_library(${name} ${headers})
endfunction()

# Headers only, as a library of their own.
function(qv_header_library name)
  add_library(${name} INTERFACE)
  qv_headers_of(headers ${ARGN})
  qv_header_tree(${CMAKE_BINARY_DIR}/include/${name} ${headers})
  target_include_directories(${name} INTERFACE ${CMAKE_BINARY_DIR}/include/${name})
  qv_check_includes(${name} ${headers})
  qv_known_library(${name} ${headers})
endfunction()

# Every library and the headers it shows (from the source root), for the
# layer probes of tests/layers.
function(qv_known_library name)
  set(shown)
  foreach(header ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
    list(APPEND shown ${rel})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QV_LIBRARIES ${name})
  set_target_properties(${name} PROPERTIES QV_SHOWN_HEADERS "${shown}")
endfunction()

# A program, test or benchmark sees the headers of its own folder (its test
# helpers among them) besides those of what it links.
function(qv_folder_headers target)
  string(MAKE_C_IDENTIFIER "${CMAKE_CURRENT_SOURCE_DIR}" key)
  set(root ${CMAKE_BINARY_DIR}/include/folder/${key})
  get_property(done GLOBAL PROPERTY QV_FOLDER_TREE_${key})
  if(NOT done)
    file(GLOB_RECURSE headers ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    qv_header_tree(${root} ${headers})
    set_property(GLOBAL PROPERTY QV_FOLDER_TREE_${key} TRUE)
  endif()
  target_include_directories(${target} PRIVATE ${root})
endfunction()

# Whole-program tests wait for screens and windows as long as a plain build
# needs them to. Under the sanitizers the programs run several times slower,
# and their waits (QV_TEST_SLOWDOWN, read by the tests' helpers) and the
# tests' timeouts grow with them.
if(QV_SANITIZE)
  set(QV_SLOWDOWN 4)
else()
  set(QV_SLOWDOWN 1)
endif()
function(qv_e2e_properties name timeout)
  math(EXPR scaled "${timeout} * ${QV_SLOWDOWN}")
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT ${scaled} ENVIRONMENT QV_TEST_SLOWDOWN=${QV_SLOWDOWN}
                       ${ARGN})
endfunction()

# A program of the installation.
function(qv_program name)
  add_executable(${name} ${ARGN})
  qv_target_options(${name})
  qv_folder_headers(${name})
endfunction()

# A GoogleTest binary; its cases are discovered by CTest.
function(qv_test name)
  add_executable(${name} ${ARGN})
  qv_target_options(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock qv_test_support)
  qv_folder_headers(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# A Google Benchmark binary (built with QV_BENCHMARKS, run by hand or by the report target).
function(qv_benchmark name)
  if(QV_BENCHMARKS)
    add_executable(${name} ${ARGN})
    qv_target_options(${name})
    target_link_libraries(${name} PRIVATE benchmark::benchmark qv_test_support)
    qv_folder_headers(${name})
  endif()
endfunction()
