# Builds and installs the library as a packager would (static or shared,
# into a distribution's library folder, given as a relative or an absolute
# path), checks the installed file list, the exported names and which
# library the installed programs use, then builds and runs consumers: a
# C++ one that sets no C++ standard and a C99 one through the CMake
# package, and both through pkg-config, where the C++ consumer's own
# standard must stay its own.
# -D SOURCE_DIR, KIND (static|shared), LIBDIR_FORM (relative|absolute),
#    CONSUMER_DIR, WORK_DIR, CXX, CC, ARCH
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
# Not the default lib: where a distribution puts libraries (Debian's
# multiarch folder, elsewhere lib64), which the install must honour.
if(ARCH)
  set(libdir lib/${ARCH})
else()
  set(libdir lib64)
endif()
set(prefix ${WORK_DIR}/prefix)
if(LIBDIR_FORM STREQUAL "absolute")
  set(libdir_arg ${prefix}/${libdir})
else()
  set(libdir_arg ${libdir})
endif()
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGV}\n${out}")
  endif()
endfunction()
if(KIND STREQUAL "shared")
  set(shared ON)
else()
  set(shared OFF)
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_COMPILER=${CXX} -DBUILD_SHARED_LIBS=${shared} -DBWT16_TESTS=OFF
    -DCMAKE_INSTALL_PREFIX=${prefix} -DCMAKE_INSTALL_LIBDIR=${libdir_arg})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build -j 4)
run(${CMAKE_COMMAND} --install ${WORK_DIR}/build)

# Exactly these files: the programs, the public headers under one prefix,
# the library, the packages, the manual pages, the licence and the README;
# no internal header.
set(expected bin/bwt16 bin/unbwt16 include/bwt16/bwt16.h include/bwt16/inverse_transform.h
    include/bwt16/options.h include/bwt16/result.h include/bwt16/transform.h
    include/bwt16/version.h share/doc/bwt16/LICENSE share/doc/bwt16/README.md
    ${libdir}/cmake/bwt16/bwt16Config.cmake
    ${libdir}/cmake/bwt16/bwt16ConfigVersion.cmake ${libdir}/cmake/bwt16/bwt16Targets-release.cmake
    ${libdir}/cmake/bwt16/bwt16Targets.cmake ${libdir}/pkgconfig/bwt16.pc share/man/man1/bwt16.1
    share/man/man1/unbwt16.1)
if(shared)
  list(APPEND expected ${libdir}/libbwt16.so ${libdir}/libbwt16.so.1 ${libdir}/libbwt16.so.1.0.0)
else()
  list(APPEND expected ${libdir}/libbwt16.a)
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed files differ\n  got:      ${installed}\n  expected: ${expected}")
endif()

# Only the API's names outside bwt16::detail, and no reference code: every
# defined external symbol is an API function, a detail name, or the
# toolchain's own.
if(shared)
  set(library ${prefix}/${libdir}/libbwt16.so)
  set(nm_flags -C -D --defined-only)
else()
  set(library ${prefix}/${libdir}/libbwt16.a)
  set(nm_flags -C --defined-only --extern-only)
endif()
execute_process(COMMAND nm ${nm_flags} ${library} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${library}")
endif()
string(REPLACE "\n" ";" lines "${syms}")
set(api_seen 0)
set(c_seen 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
    continue()  # archive member headers, blank lines
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(name MATCHES "sort_rotations|compare_rotations|rotation_order_quicksort|walk_simple")
    message(FATAL_ERROR "reference code in the library: ${name}")
  endif()
  if(name MATCHES "^bwt16::(forward_transform|forward_work_size|inverse_transform|inverse_scratch_size)\\(")
    math(EXPR api_seen "${api_seen} + 1")
  elseif(name MATCHES "^bwt16_(forward|forward_opt|forward_work_size|forward_inplace|forward_inplace_opt|inverse|inverse_opt|inverse_scratch_size|inverse_inplace|inverse_inplace_opt|result_name|version)$")
    math(EXPR c_seen "${c_seen} + 1")
  elseif(name MATCHES "bwt16::detail::" OR name MATCHES "^_" OR name MATCHES "^DW\\.ref\\.")
  else()
    message(FATAL_ERROR "a name outside the API and bwt16::detail in ${library}: ${name}")
  endif()
endforeach()
# The C++ API (both directions, with and without options) and the twelve
# C functions.
if(api_seen LESS 10 OR NOT c_seen EQUAL 12)
  message(FATAL_ERROR "API symbols missing from ${library} (C++ ${api_seen}, C ${c_seen}):\n${syms}")
endif()

# The .pc file's flags name the include folder alone: no language standard.
file(STRINGS ${prefix}/${libdir}/pkgconfig/bwt16.pc pc_lines)
if(NOT "Cflags: -I\${includedir}" IN_LIST pc_lines)
  message(FATAL_ERROR "bwt16.pc's Cflags should be the include folder alone:\n${pc_lines}")
endif()

set(run_env ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${libdir})

# The installed programs: a shared build's use the installed libbwt16.so,
# a static build's carry the library. Both answer --version and round-trip
# a file.
execute_process(COMMAND ${run_env} ldd ${prefix}/bin/bwt16 ${prefix}/bin/unbwt16
                OUTPUT_VARIABLE ldd_out RESULT_VARIABLE rc)
string(REGEX MATCHALL "libbwt16\\.so[^\n]*" linked "${ldd_out}")
if(shared)
  set(want "libbwt16.so.1 => ${prefix}/${libdir}/libbwt16.so.1 ")
  set(count 0)
  foreach(line IN LISTS linked)
    string(FIND "${line}" "${want}" at)
    if(at EQUAL 0)
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(NOT rc EQUAL 0 OR NOT count EQUAL 2)
    message(FATAL_ERROR "the programs should both use ${want}:\n${ldd_out}")
  endif()
elseif(linked)
  message(FATAL_ERROR "a static build's programs use a shared libbwt16:\n${ldd_out}")
endif()
foreach(program bwt16 unbwt16)
  execute_process(COMMAND ${run_env} ${prefix}/bin/${program} --version
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^${program} [0-9]+\\.[0-9]+\\.[0-9]+\n$")
    message(FATAL_ERROR "${program} --version gave ${rc}: ${out}")
  endif()
endforeach()
file(WRITE ${WORK_DIR}/plain "a few symbols of text, an odd byte at the end")
run(${run_env} ${prefix}/bin/bwt16 ${WORK_DIR}/plain ${WORK_DIR}/transformed)
run(${run_env} ${prefix}/bin/unbwt16 ${WORK_DIR}/transformed ${WORK_DIR}/back)
file(READ ${WORK_DIR}/back back)
if(NOT back STREQUAL "a few symbols of text, an odd byte at the en")
  message(FATAL_ERROR "the installed programs' round trip gave: ${back}")
endif()

function(expect_consumer program expected)
  execute_process(COMMAND ${run_env} ${program} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${expected}\n")
    message(FATAL_ERROR "consumer ${program} failed (${rc}): ${out}${err}")
  endif()
endfunction()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
expect_consumer(${WORK_DIR}/consumer/consumer "consumer ok")
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR}/c -B ${WORK_DIR}/c_consumer -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${CC})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/c_consumer)
expect_consumer(${WORK_DIR}/c_consumer/c_consumer "c api ok")

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
  set(static_flag "")
  if(NOT shared)
    set(static_flag --static)
  endif()
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs ${static_flag} bwt16
                  OUTPUT_VARIABLE flags RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config knows no bwt16")
  endif()
  # It names the folders where they are, whichever form the libdir was
  # given in.
  foreach(variable libdir includedir)
    execute_process(COMMAND ${PKG_CONFIG} --variable=${variable} bwt16
                    OUTPUT_VARIABLE ${variable}_pc OUTPUT_STRIP_TRAILING_WHITESPACE)
  endforeach()
  if(NOT libdir_pc STREQUAL "${prefix}/${libdir}" OR NOT includedir_pc STREQUAL "${prefix}/include")
    message(FATAL_ERROR "bwt16.pc names the folders ${libdir_pc} and ${includedir_pc}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # The .pc names no standard: C++20 is the consumer's to choose, a later
  # one stays as it chose it, and an earlier one meets the headers' own
  # message.
  run(${CXX} -std=c++20 ${CONSUMER_DIR}/main.cpp -o ${WORK_DIR}/consumer_pc ${flags})
  expect_consumer(${WORK_DIR}/consumer_pc "consumer ok")
  run(${CXX} -std=c++2b -DEXPECT_AFTER_CXX20 ${CONSUMER_DIR}/main.cpp -o ${WORK_DIR}/consumer_pc23
      ${flags})
  expect_consumer(${WORK_DIR}/consumer_pc23 "consumer ok")
  execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only ${CONSUMER_DIR}/main.cpp ${flags}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0 OR NOT out MATCHES "the bwt16 C\\+\\+ headers need C\\+\\+20 or later")
    message(FATAL_ERROR "C++17 should stop at the headers' check (${rc}):\n${out}")
  endif()
  run(${CC} -std=c99 -Wall -Wextra -pedantic -Werror ${CONSUMER_DIR}/../c_api_test.c
      -o ${WORK_DIR}/c_consumer_pc ${flags})
  expect_consumer(${WORK_DIR}/c_consumer_pc "c api ok")
else()
  message(STATUS "pkg-config not found: its consumer skipped")
endif()
