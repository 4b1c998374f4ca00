# The encoder: real recordings decoded back, the output file's lock across
# processes, a killed recorder's file.
add_library(olvo_encoder_test_support STATIC encoder_test_support.cpp)
target_link_libraries(olvo_encoder_test_support PUBLIC olvo_encoder olvo_test_support)
target_compile_definitions(olvo_encoder_test_support PRIVATE OLVO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(olvo_encoder_test_support olvo_default_video)

# Records in a process of its own, for the tests that need two processes or a kill -9.
add_executable(encoder_record_helper encoder_record_helper.cpp)
target_link_libraries(encoder_record_helper PRIVATE olvo_encoder_test_support)
set_target_properties(encoder_record_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

olvo_add_gtest(encoder_test SOURCES encoder_test.cpp encoder_process_test.cpp encoder_continuous_test.cpp
  LIBS olvo_encoder_test_support)
target_compile_definitions(encoder_test PRIVATE
  OLVO_RECORD_HELPER="$<TARGET_FILE:encoder_record_helper>")
add_dependencies(encoder_test encoder_record_helper)

# Against the real test sound device (started by the test set-up).
olvo_add_gtest(encoder_device_test SOURCES encoder_device_test.cpp LIBS olvo_encoder_test_support)
target_compile_definitions(encoder_device_test PRIVATE OLVO_TEST_ALSA_ONLY)

# The archive's clips (WAV, Ogg Opus, MP3) decoded back by the ffmpeg program and the libraries.
olvo_add_gtest(clip_output_test SOURCES clip_output_test.cpp LIBS olvo_encoder_test_support)
