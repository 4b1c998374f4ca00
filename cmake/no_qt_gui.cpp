// Compiled into the libraries that must run without a screen: Qt Gui and Qt
// Widgets define these when a target links them, however indirectly.
#if defined(QT_GUI_LIB) || defined(QT_WIDGETS_LIB)
#error "This library must not link Qt Gui or Qt Widgets: it runs where there is no screen."
#endif
