# Conversion profiles: the profile model, the .pf files, the option descriptions and the
# built-in profiles converting with the real ffmpeg.
sonquill_test(tst_converterargsinfo LIBS profiles Qt6::Gui
              SOURCES tst_converterargsinfo.cpp support/argsinfo.qrc)
sonquill_test(tst_profilesmodel LIBS profiles Qt6::Gui)
sonquill_test(tst_profilefile LIBS profiles Qt6::Gui SOURCES tst_profilefile.cpp support/presets.qrc)
sonquill_test(tst_profileconversion LIBS profiles Qt6::Gui)
# The custom profiles written to their file at each change, read back by a fresh model.
sonquill_test(tst_customprofilesaver LIBS profiles Qt6::Gui)
# The output kinds' table against ffmpeg's muxers, TagLib's read-back and the built-in profiles.
sonquill_test(tst_outputkinds LIBS profiles Qt6::Gui)
