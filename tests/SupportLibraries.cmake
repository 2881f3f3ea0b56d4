# Test support that needs no GoogleTest, shared by the tests and the benchmarks: a build with either gets
# it from here, once.

# Local FTP, SFTP and WebDAV servers (the delivery tests, bench/UploadBench.cpp).
add_library(tavlora_testfileservers STATIC ${CMAKE_CURRENT_LIST_DIR}/platform/net/LocalFileServers.h
  ${CMAKE_CURRENT_LIST_DIR}/platform/net/LocalFileServers.cpp)
target_include_directories(tavlora_testfileservers PUBLIC ${CMAKE_CURRENT_LIST_DIR}/platform/net)
target_compile_definitions(tavlora_testfileservers PRIVATE TAVLORA_SOURCE_DIR_FALLBACK="${PROJECT_SOURCE_DIR}")
target_link_libraries(tavlora_testfileservers PUBLIC tavlora_platform_net Qt6::Core Qt6::Network)

# Labelled texts in legacy encodings (the encoding tests, bench/EncodingGuessBench.cpp).
add_library(tavlora_encoding_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/services/subtitles/EncodingFixtures.h
  ${CMAKE_CURRENT_LIST_DIR}/services/subtitles/EncodingFixtures.cpp)
target_compile_options(tavlora_encoding_fixtures PRIVATE ${TAVLORA_WARNINGS})
target_include_directories(tavlora_encoding_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR}/services/subtitles)
target_link_libraries(tavlora_encoding_fixtures PUBLIC tavlora_services_subtitles Qt6::Core)
