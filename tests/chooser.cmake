# The output-format chooser and the custom-format editor, on real widgets over the
# built-in profiles; a custom profile made in the editor converting with the real ffmpeg.
sonquill_test(tst_audioformatframe LIBS profileui)
sonquill_test(tst_audioprofilecustomframe LIBS profileui)
sonquill_test(tst_customprofileconversion LIBS profileui conversion testkit_task)
