# One object library per subsystem folder; every source file of the folder (and of its widgets/
# sub-folder, which holds the Qt Designer forms) belongs to it without being listed by hand.

add_library(sorel_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(sorel_pch PUBLIC sorel_deps)
target_precompile_headers(sorel_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sorel_pch.h)
set_target_properties(sorel_pch PROPERTIES AUTOMOC OFF AUTOUIC OFF)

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

# sorel_test(<area> [LABEL label] [XVFB] [EXTRA_SOURCES files...]): one test program per area from tests/<area>/test_*.cpp.
# XVFB: the program needs a GL context, so it runs whole as one test inside one virtual X server.
function(sorel_test area)
  cmake_parse_arguments(ARG "XVFB" "LABEL" "EXTRA_SOURCES" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL ${area})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(test_${area} ${sources} ${ARG_EXTRA_SOURCES})
  target_link_libraries(test_${area} PRIVATE sorel sorel_test_main GTest::gtest GTest::gmock Qt5::Test)
  target_precompile_headers(test_${area} REUSE_FROM sorel_test_pch)
  target_compile_definitions(test_${area} PRIVATE SOREL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  if(ARG_XVFB)
    find_program(XVFB_RUN xvfb-run REQUIRED)
    add_test(NAME test_${area}
      COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:test_${area}>)
    # One test for the whole program, so it gets the time of all of its tests together.
    set_tests_properties(test_${area} PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT 1800)
    return()
  endif()
  gtest_discover_tests(test_${area}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endfunction()

# sorel_bench(<area>): one benchmark program per area from bench/<area>/bench_*.cpp; built, not run.
# benchmark_main supplies main(), so no source declares BENCHMARK_MAIN.
function(sorel_bench area)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(bench_${area} ${sources})
  target_link_libraries(bench_${area} PRIVATE sorel benchmark::benchmark_main)
  target_precompile_headers(bench_${area} REUSE_FROM sorel_pch)
endfunction()
