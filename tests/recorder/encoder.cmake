# Starting a recording from the window: a scripted encoder for the failures,
# the real encoder (with a fed sound card) for the file-in-use fallback.
olvo_add_gtest(encoder_start_test
  SOURCES encoder_start_test.cpp
  LIBS olvo_recorder olvo_test_ui_support olvo_encoder_test_support olvo_scripted_encoder
  ENV QT_QPA_PLATFORM=offscreen)
target_compile_definitions(encoder_start_test PRIVATE
  OLVO_RECORD_HELPER="$<TARGET_FILE:encoder_record_helper>")
add_dependencies(encoder_start_test encoder_record_helper)
