# The audio layer against the real test sound device (scripts/lib/services.sh).
olvo_add_gtest(audio_capture_test SOURCES audio_capture_test.cpp LIBS olvo_audio olvo_test_support)
olvo_add_gtest(audio_mixer_test SOURCES audio_mixer_test.cpp LIBS olvo_audio olvo_test_support)
