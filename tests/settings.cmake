# The quick-settings panel and the settings window, on real widgets over the built-in
# profiles and properties loaded as the preferences hand them back.
sonquill_test(tst_settingsminiframe LIBS panels)
sonquill_test(tst_settingsframe LIBS panels)
