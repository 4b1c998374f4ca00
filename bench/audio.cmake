# CPU use of the level meter: in-process (the meter's own path) and of the
# whole running recorder. Both need scripts/lib/services.sh's test devices.
olvo_add_bench(audio_meter_bench audio_meter_bench.cpp)
target_link_libraries(audio_meter_bench PRIVATE olvo_recorder)

olvo_add_bench(audio_recorder_cpu_bench audio_recorder_cpu_bench.cpp)
target_compile_definitions(audio_recorder_cpu_bench PRIVATE OLVO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(audio_recorder_cpu_bench olvo)
