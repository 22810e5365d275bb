# One object library per subsystem folder; every source file of the folder (and of its widgets/
# sub-folder, which holds the Qt Designer forms) belongs to it without being listed by hand.

add_library(sorel_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(sorel_pch PUBLIC sorel_deps)
target_precompile_headers(sorel_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sorel_pch.h)
set_target_properties(sorel_pch PROPERTIES AUTOMOC OFF AUTOUIC OFF)

# Batched (unity) builds compile several sources as one translation unit, which is most of what makes a
# clean build fit on two cores. A source with a file-scope using-directive or a macro of its own would
# reach the sources batched after it, so such a source stays alone.
function(sorel_keep_alone)
  foreach(f ${ARGN})
    if(f MATCHES "\\.cpp$" AND EXISTS ${f})
      file(STRINGS ${f} hits REGEX "^(using namespace |#define )" LIMIT_COUNT 1)
      if(hits)
        set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

function(sorel_add_library)
  add_library(sorel STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(sorel PUBLIC sorel_deps)
endfunction()

# sorel_module(<name> [EXTRA_SOURCES files...] [PCL] [ASSIMP])
function(sorel_module name)
  cmake_parse_arguments(ARG "PCL;ASSIMP" "" "EXTRA_SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc
    ${CMAKE_CURRENT_SOURCE_DIR}/widgets/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/widgets/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/widgets/*.ui)
  if(name STREQUAL "platform")
    # Each stand-in sits in a folder of its own below platform/.
    file(GLOB stand_ins CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*/*.c)
    # The camera SDK stand-in is a shared library of its own (platform/pylon/CMakeLists.txt).
    list(FILTER stand_ins EXCLUDE REGEX "/platform/pylon/")
    list(APPEND sources ${stand_ins})
  endif()
  if(NOT sources)
    return()
  endif()
  add_library(${name} OBJECT ${sources} ${ARG_EXTRA_SOURCES})
  sorel_keep_alone(${sources} ${ARG_EXTRA_SOURCES})
  target_link_libraries(${name} PUBLIC sorel_deps)
  target_precompile_headers(${name} REUSE_FROM sorel_pch)
  set_target_properties(${name} PROPERTIES AUTOUIC_SEARCH_PATHS "${CMAKE_CURRENT_SOURCE_DIR}/widgets")
  if(ARG_PCL)
    sorel_use_pcl(${name})
    sorel_use_pcl(sorel)
  endif()
  if(ARG_ASSIMP)
    sorel_use_assimp(${name})
    sorel_use_assimp(sorel)
  endif()
  target_sources(sorel PRIVATE $<TARGET_OBJECTS:${name}>)
endfunction()

# A test is set-up and checks around calls into the library, which keeps its full optimisation: at -O1 the
# test sources build in three quarters of the time and run barely slower (-O0 runs them three times slower);
# the numbers they check are the library's. The tests' precompiled header takes the same.
set(SOREL_TEST_OPTIMIZATION -O1)

# sorel_test(<area> [LABEL label] [XVFB] [SHARDS n] [EXTRA_SOURCES files...]): one test program per area from
# tests/<area>/test_*.cpp. The program runs whole, split into n shards that CTest runs in parallel
# (GoogleTest's own sharding), rather than one process per test: starting a program that links the whole
# library costs more than most of its tests.
# XVFB: the program needs a GL context, so each shard runs inside a virtual X server of its own.
function(sorel_test area)
  cmake_parse_arguments(ARG "XVFB" "LABEL;SHARDS" "EXTRA_SOURCES" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL ${area})
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(test_${area} ${sources} ${ARG_EXTRA_SOURCES})
  sorel_keep_alone(${sources} ${ARG_EXTRA_SOURCES})
  target_link_libraries(test_${area} PRIVATE sorel sorel_test_main GTest::gtest GTest::gmock Qt5::Test)
  target_precompile_headers(test_${area} REUSE_FROM sorel_test_pch)
  # Inputs kept in the repository are named from its tests/ folder or its root.
  target_compile_definitions(test_${area} PRIVATE SOREL_TESTS_DIR="${PROJECT_SOURCE_DIR}/tests"
    SOREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_compile_options(test_${area} PRIVATE ${SOREL_TEST_OPTIMIZATION})
  sorel_add_sharded_test(test_${area} ${ARG_SHARDS} ${ARG_LABEL} ${ARG_XVFB})
endfunction()

# sorel_add_sharded_test(<program target> <shards> <label> <xvfb> [extra environment entries...])
function(sorel_add_sharded_test program shards label xvfb)
  set(command $<TARGET_FILE:${program}>)
  set(platform "QT_QPA_PLATFORM=offscreen")
  if(xvfb)
    find_program(XVFB_RUN xvfb-run REQUIRED)
    set(command ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${program}>)
    set(platform "QT_QPA_PLATFORM=xcb")
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(name ${program})
    if(shards GREATER 1)
      set(name ${program}.${index})
    endif()
    add_test(NAME ${name} COMMAND ${command})
    # The cost makes CTest start the long programs first, so none is left running alone at the end.
    set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 1800 COST ${shards}
      ENVIRONMENT "${platform};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};${ARGN}")
  endforeach()
endfunction()

# sorel_bench(<area>): one benchmark program per area from bench/<area>/bench_*.cpp; built, not run.
# bench/BenchMain.cpp supplies main(), so no source declares BENCHMARK_MAIN.
function(sorel_bench area)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(APPEND sources ${PROJECT_SOURCE_DIR}/bench/BenchMain.cpp)
  add_executable(bench_${area} ${sources})
  sorel_keep_alone(${sources})
  target_link_libraries(bench_${area} PRIVATE sorel benchmark::benchmark)
  target_precompile_headers(bench_${area} REUSE_FROM sorel_pch)
endfunction()
