# The template editor: template types and model, the editor window, and profiles saved
# from a template converting with the real ffmpeg. The fixture templates and option
# descriptions are binary resources that each case registers under ":/profiles" as it
# needs them (one set runs without "args.xml").
set(SONQUILL_TEMPLATE_RCC ${SONQUILL_TEST_BIN}/templates)
file(MAKE_DIRECTORY ${SONQUILL_TEMPLATE_RCC})
foreach(fixture templates templateargs brokentemplates)
  qt_add_binary_resources(rcc_${fixture} support/${fixture}.qrc
                          DESTINATION ${SONQUILL_TEMPLATE_RCC}/${fixture}.rcc)
endforeach()

function(sonquill_template_test name)
  sonquill_test(${name} ${ARGN})
  add_dependencies(${name} rcc_templates rcc_templateargs rcc_brokentemplates)
  target_compile_definitions(${name} PRIVATE SONQUILL_TEMPLATE_RCC="${SONQUILL_TEMPLATE_RCC}")
endfunction()

sonquill_template_test(tst_profiletemplatemodel LIBS profiles Qt6::Gui)
sonquill_template_test(tst_profiletemplateframe LIBS profileui)
sonquill_template_test(tst_templateconversion LIBS profileui conversion)
