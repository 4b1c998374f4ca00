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
  ENV QT_QPA_PLATFORM=offscreen OLVO_AUDIO_ALSA_ONLY=1)

olvo_add_gtest(audio_startup_test
  SOURCES audio_startup_test.cpp
  LIBS olvo_recorder olvo_test_ui_support
  ENV QT_QPA_PLATFORM=offscreen)
