# Encoding cost against the ffmpeg program, and the CPU use of a live recording.
olvo_add_bench(encoder_bench encoder_bench.cpp)
target_link_libraries(encoder_bench PRIVATE olvo_encoder)
target_compile_definitions(encoder_bench PRIVATE OLVO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(encoder_bench olvo_default_video)

# The cost of continuous logging: one file against files of one second.
olvo_add_bench(continuous_bench continuous_bench.cpp)
target_link_libraries(continuous_bench PRIVATE olvo_encoder)
target_compile_definitions(continuous_bench PRIVATE OLVO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(continuous_bench olvo_default_video)

# Placement of the recording against clicks played at known moments: olvod in
# continuous files on the test sound server, every click's distance from
# where its file's header puts it (needs the test services).
olvo_add_bench(placement_bench placement_bench.cpp)
target_link_libraries(placement_bench PRIVATE olvo_service olvo_encoder_test_support olvo_timed_player)
target_compile_definitions(placement_bench PRIVATE OLVO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(placement_bench olvod olvo_default_video)

# The loudness measurement's cost against the encoder's, in the same run.
olvo_add_bench(loudness_bench loudness_bench.cpp)
target_link_libraries(loudness_bench PRIVATE olvo_encoder olvo_loudness)
target_compile_definitions(loudness_bench PRIVATE OLVO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(loudness_bench olvo_default_video)
