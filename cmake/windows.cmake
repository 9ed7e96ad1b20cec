# Dependencies of the Windows cross build.
#
# hidapi.dll, SQLite and libmosquitto are built from Debian's source packages by
# scripts/windows-deps.sh (cached under build/windows-deps). Boost and
# nlohmann-json are header-only, taken from the build machine's Debian packages
# through a folder that holds only them, so no Linux system header can leak
# into the Windows build.
set(windows_deps ${PROJECT_SOURCE_DIR}/build/windows-deps)
if(NOT EXISTS ${windows_deps}/hidapi/hidapi.dll OR NOT EXISTS ${windows_deps}/sqlite/libsqlite3.a
   OR NOT EXISTS ${windows_deps}/mosquitto/libmosquitto.a)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-deps.sh RESULT_VARIABLE deps_result)
  if(NOT deps_result EQUAL 0)
    message(FATAL_ERROR "scripts/windows-deps.sh failed: hidapi.dll, SQLite or libmosquitto is missing")
  endif()
endif()

set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(pair "/usr/include/boost;boost" "/usr/include/nlohmann;nlohmann")
  list(GET pair 0 source)
  list(GET pair 1 name)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${source} is missing: run scripts/deps.sh (libboost-dev, nlohmann-json3-dev)")
  endif()
  file(CREATE_LINK ${source} ${host_headers}/${name} SYMBOLIC)
endforeach()

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${host_headers})
target_compile_definitions(Boost::headers INTERFACE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN)
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${host_headers})

# hidapi.dll is shipped beside the programs; they link its import library.
add_library(hidapi_headers INTERFACE)
target_include_directories(hidapi_headers SYSTEM INTERFACE ${windows_deps}/hidapi)
add_library(hidapi_library INTERFACE)
target_link_libraries(hidapi_library INTERFACE ${windows_deps}/hidapi/libhidapi.dll.a)
set(DOSEBRIDGE_HIDAPI_DLL ${windows_deps}/hidapi/hidapi.dll)

# SQLite, linked statically into the keeper.
add_library(SQLite::SQLite3 STATIC IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES IMPORTED_LOCATION ${windows_deps}/sqlite/libsqlite3.a)
target_include_directories(SQLite::SQLite3 SYSTEM INTERFACE ${windows_deps}/sqlite)

# libmosquitto (plain MQTT, no TLS), linked statically into the keeper.
add_library(Mosquitto::Mosquitto STATIC IMPORTED)
set_target_properties(Mosquitto::Mosquitto PROPERTIES
  IMPORTED_LOCATION ${windows_deps}/mosquitto/libmosquitto.a)
target_include_directories(Mosquitto::Mosquitto SYSTEM INTERFACE ${windows_deps}/mosquitto)
target_compile_definitions(Mosquitto::Mosquitto INTERFACE LIBMOSQUITTO_STATIC)
target_link_libraries(Mosquitto::Mosquitto INTERFACE ws2_32 Threads::Threads)
