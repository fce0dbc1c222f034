# One definition of the transform library, made in three copies:
#   bwt16_library(bwt16_lib INSTALLED)  the installed libbwt16 (static, or
#                                      shared under BUILD_SHARED_LIBS)
#   bwt16_library(bwt16_internal)       static, internal headers visible: the
#                                      programs, tests, benchmarks, fuzzing
#   bwt16_library(bwt16_counted COUNTED) the same with the work counters the
#                                      complexity guards read
# Only the API's symbols (C++ and C) are visible outside a shared copy.
set(BWT16_LIBRARY_SOURCES
    ${PROJECT_SOURCE_DIR}/symbolfile/tables.cpp
    ${PROJECT_SOURCE_DIR}/symbolfile/cores.cpp
    ${PROJECT_SOURCE_DIR}/symbolfile/work_count.cpp
    ${PROJECT_SOURCE_DIR}/bwt16/suffix_sort.cpp
    ${PROJECT_SOURCE_DIR}/bwt16/direct_lms.cpp
    ${PROJECT_SOURCE_DIR}/bwt16/parallel_scan.cpp
    ${PROJECT_SOURCE_DIR}/bwt16/split_scan.cpp
    ${PROJECT_SOURCE_DIR}/bwt16/split_name.cpp
    ${PROJECT_SOURCE_DIR}/bwt16/workers.cpp
    ${PROJECT_SOURCE_DIR}/bwt16/team_passes.cpp
    ${PROJECT_SOURCE_DIR}/bwt16/reduced_sort.cpp
    ${PROJECT_SOURCE_DIR}/bwt16/tie_row.cpp
    ${PROJECT_SOURCE_DIR}/bwt16/rotation_order.cpp
    ${PROJECT_SOURCE_DIR}/bwt16/forward_transform.cpp
    ${PROJECT_SOURCE_DIR}/bwt16/c_api.cpp
    ${PROJECT_SOURCE_DIR}/unbwt16/walk.cpp
    ${PROJECT_SOURCE_DIR}/unbwt16/inverse_transform.cpp)

# A C program linking the static library with the C compiler needs the
# C++ runtime that the C++ compiler adds by itself: its implicit libraries
# past those of C. (A shared library names its own.)
set(BWT16_CXX_RUNTIME ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_ITEM BWT16_CXX_RUNTIME c gcc gcc_s gcc_eh)
list(REMOVE_DUPLICATES BWT16_CXX_RUNTIME)

function(bwt16_library name)
  cmake_parse_arguments(arg "INSTALLED;COUNTED" "" "" ${ARGN})
  if(arg_INSTALLED)
    add_library(${name} ${BWT16_LIBRARY_SOURCES})
    set_target_properties(${name} PROPERTIES
      OUTPUT_NAME bwt16 EXPORT_NAME bwt16
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  else()
    add_library(${name} STATIC ${BWT16_LIBRARY_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  endif()
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_link_libraries(${name} PRIVATE $<BUILD_INTERFACE:bwt16_flags> Threads::Threads)
  if(arg_INSTALLED AND NOT BUILD_SHARED_LIBS)
    target_link_libraries(${name} PRIVATE ${BWT16_CXX_RUNTIME})
  endif()
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # The library passes no standard container across its interface, so its
  # own code can take the standard library's debug mode (checked iterators,
  # comparators tested for a strict order) without touching its callers.
  if(BWT16_STDLIB_CHECKS)
    target_compile_definitions(${name} PRIVATE _GLIBCXX_DEBUG)
  endif()
  if(arg_COUNTED)
    target_compile_definitions(${name} PUBLIC BWT16_COUNT_WORK)
  endif()
endfunction()
