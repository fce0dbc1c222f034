# Builds and installs the library as a packager would (static or shared,
# into a distribution's library folder), checks the installed file list, then builds a
# consumer that sets no C++ standard, once through the CMake package and
# once through pkg-config, and runs both.
# -D SOURCE_DIR, KIND (static|shared), CONSUMER_DIR, WORK_DIR, CXX, ARCH
file(REMOVE_RECURSE ${WORK_DIR})
# Not the default lib: where a distribution puts libraries (Debian's
# multiarch folder, elsewhere lib64), which the install must honour.
if(ARCH)
  set(libdir lib/${ARCH})
else()
  set(libdir lib64)
endif()
set(prefix ${WORK_DIR}/prefix)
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
    -DCMAKE_INSTALL_PREFIX=${prefix} -DCMAKE_INSTALL_LIBDIR=${libdir})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build -j 4)
run(${CMAKE_COMMAND} --install ${WORK_DIR}/build)

# Exactly these files: the programs, the public headers under one prefix,
# the library, the packages and the manual pages; no internal header.
set(expected bin/bwt16 bin/unbwt16 include/bwt16/inverse_transform.h include/bwt16/result.h
    include/bwt16/transform.h ${libdir}/cmake/bwt16/bwt16Config.cmake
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
  elseif(name MATCHES "bwt16::detail::" OR name MATCHES "^bwt16_" OR name MATCHES "^_" OR name MATCHES "^DW\\.ref\\.")
  else()
    message(FATAL_ERROR "a name outside the API and bwt16::detail in ${library}: ${name}")
  endif()
endforeach()
if(api_seen LESS 6)
  message(FATAL_ERROR "API symbols missing from ${library}:\n${syms}")
endif()

function(expect_consumer program)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${libdir} ${program}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "consumer ok\n")
    message(FATAL_ERROR "consumer ${program} failed (${rc}): ${out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
expect_consumer(${WORK_DIR}/consumer/consumer)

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
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX} ${CONSUMER_DIR}/main.cpp -o ${WORK_DIR}/consumer_pc ${flags})
  expect_consumer(${WORK_DIR}/consumer_pc)
else()
  message(STATUS "pkg-config not found: its consumer skipped")
endif()
