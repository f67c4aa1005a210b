# The profile picker: its group model and view, its filter over the real profile model,
# the profile holder, and the picker itself offscreen in a bare window. The picker's
# editor cases read the template editor's fixture templates (built by template.cmake).
set(SONQUILL_PICKER_RCC ${SONQUILL_TEST_BIN}/templates)

sonquill_test(tst_profilegroupmodel LIBS profileui)
sonquill_test(tst_profilefiltermodel LIBS profileui)
sonquill_test(tst_profilecombobox LIBS profileui)
add_dependencies(tst_profilecombobox rcc_templates rcc_templateargs)
target_compile_definitions(tst_profilecombobox PRIVATE SONQUILL_TEMPLATE_RCC="${SONQUILL_PICKER_RCC}")
sonquill_test(tst_profiles LIBS profileui)
