# Finds every library the system links and gathers them in the interface target sorel_deps.
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)

find_package(Qt5 5.12 REQUIRED COMPONENTS Core Gui Widgets Network Xml OpenGL Concurrent Svg Multimedia Test)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc calib3d features2d flann imgcodecs shape)
find_package(Eigen3 REQUIRED NO_MODULE)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(CURL REQUIRED)
find_package(Qt5Keychain REQUIRED)
# oscpack (Debian's liboscpack-dev) ships neither a CMake package nor a pkg-config file.
find_path(OSCPACK_INCLUDE_DIR osc/OscOutboundPacketStream.h PATH_SUFFIXES oscpack REQUIRED)
find_library(OSCPACK_LIBRARY oscpack REQUIRED)
# minizip (Debian's libminizip-dev): the warp units' zip packages.
find_library(MINIZIP_LIBRARY minizip REQUIRED)

add_library(sorel_deps INTERFACE)
target_include_directories(sorel_deps INTERFACE ${PROJECT_SOURCE_DIR} ${OpenCV_INCLUDE_DIRS})
target_include_directories(sorel_deps SYSTEM INTERFACE ${OSCPACK_INCLUDE_DIR})
target_link_libraries(sorel_deps INTERFACE
  Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Network Qt5::Xml Qt5::OpenGL Qt5::Concurrent Qt5::Svg Qt5::Multimedia
  ${OpenCV_LIBS} Eigen3::Eigen ZLIB::ZLIB Threads::Threads sqlite3mc ${OSCPACK_LIBRARY} ${MINIZIP_LIBRARY} CURL::libcurl Qt5Keychain::Qt5Keychain)
target_compile_definitions(sorel_deps INTERFACE QT_DEPRECATED_WARNINGS)
target_compile_options(sorel_deps INTERFACE -Wall -Wextra -Wno-unused-parameter)
# Our own sources build without warnings and stay so; third-party headers are included as system headers.
# Not in the sanitizer builds: on instrumented code GCC's flow analysis reports values it cannot follow
# inside the standard library (std::regex's states) as uninitialised.
option(SOREL_WERROR "Treat warnings in the project's own sources as errors" ON)
if(SOREL_WERROR AND NOT SOREL_SANITIZE AND NOT SOREL_THREAD_SANITIZER)
  target_compile_options(sorel_deps INTERFACE -Werror)
endif()
if(SOREL_UNITY_BUILD)
  # In a batch every source is an included file, so a test fixture in an anonymous namespace draws
  # this warning for each test derived from it.
  target_compile_options(sorel_deps INTERFACE -Wno-subobject-linkage)
endif()
# sorel_quiet_point_templates(<sources...>): the point library's Poisson and registration templates,
# instantiated in these sources, draw the optimiser's false array-bounds, null-argument and
# uninitialised-value warnings inside the library's own headers.
function(sorel_quiet_point_templates)
  set_source_files_properties(${ARGN} PROPERTIES
    COMPILE_OPTIONS "-Wno-array-bounds;-Wno-maybe-uninitialized;-Wno-nonnull")
endfunction()

# The Point Cloud Library is heavy to include; only modules that need it opt in (and with them the
# static library, so its users link it too).
find_package(PCL 1.10 REQUIRED COMPONENTS common io search kdtree sample_consensus segmentation filters features registration surface)
function(sorel_use_pcl target)
  target_include_directories(${target} SYSTEM PUBLIC ${PCL_INCLUDE_DIRS})
  target_compile_definitions(${target} PUBLIC ${PCL_DEFINITIONS})
  # Only the components the system uses: the full list drags in VTK and OpenNI.
  target_link_libraries(${target} PUBLIC
    ${PCL_COMMON_LIBRARIES} ${PCL_IO_LIBRARIES} ${PCL_SEARCH_LIBRARIES} ${PCL_KDTREE_LIBRARIES}
    ${PCL_SAMPLE_CONSENSUS_LIBRARIES} ${PCL_SEGMENTATION_LIBRARIES} ${PCL_FILTERS_LIBRARIES}
    ${PCL_FEATURES_LIBRARIES} ${PCL_REGISTRATION_LIBRARIES} ${PCL_SURFACE_LIBRARIES})
endfunction()

# Assimp (reference-mesh import): only modules that opt in link it, and with them the static library.
find_package(assimp REQUIRED)
function(sorel_use_assimp target)
  target_link_libraries(${target} PUBLIC assimp::assimp)
endfunction()
