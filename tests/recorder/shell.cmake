# The settings dialog and the end of a run: logic tests offscreen with a
# scripted encoder, sound card and dialogs.
olvo_add_gtest(shutdown_test
  SOURCES shutdown_test.cpp
  LIBS olvo_recorder olvo_test_ui_support
  ENV QT_QPA_PLATFORM=offscreen)

olvo_add_gtest(settings_dialog_test
  SOURCES settings_dialog_test.cpp
  LIBS olvo_recorder olvo_test_ui_support Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)
