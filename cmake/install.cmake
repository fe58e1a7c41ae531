# The installed package: find_package(korvex) gives the target vx7::korvex.

include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/korvex)

install(TARGETS korvex EXPORT korvex)
install(DIRECTORY include/ containers/include/ TYPE INCLUDE)

# The library depends on nothing, so the list of its targets is the whole configuration.
install(EXPORT korvex NAMESPACE vx7:: FILE korvexConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(korvexConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korvexConfigVersion.cmake DESTINATION ${package_dir})
