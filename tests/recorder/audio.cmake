# Sound cards, mixer lines, the periodic timer, level meter and scope.
olvo_add_gtest(audio_xtimer_test
  SOURCES audio_xtimer_test.cpp
  LIBS olvo_recorder olvo_test_ui_support
  ENV QT_QPA_PLATFORM=offscreen)

olvo_add_gtest(audio_mixer_chain_test
  SOURCES audio_mixer_chain_test.cpp
  LIBS olvo_recorder olvo_test_ui_support
  ENV QT_QPA_PLATFORM=offscreen)

# Against the real test sound device (scripts/lib/services.sh).
olvo_add_gtest(audio_level_meter_test
  SOURCES audio_level_meter_test.cpp
  LIBS olvo_recorder olvo_test_ui_support
  ENV QT_QPA_PLATFORM=offscreen)
target_compile_definitions(audio_level_meter_test PRIVATE OLVO_TEST_ALSA_ONLY)

olvo_add_gtest(audio_startup_test
  SOURCES audio_startup_test.cpp
  LIBS olvo_recorder olvo_test_ui_support
  ENV QT_QPA_PLATFORM=offscreen)

# The sound server's sources as the window's cards (a recording across a lost
# card among them), on the real test server.
olvo_add_gtest(audio_server_cards_test
  SOURCES audio_server_cards_test.cpp
  LIBS olvo_recorder olvo_test_ui_support olvo_encoder_test_support
  ENV QT_QPA_PLATFORM=offscreen)
