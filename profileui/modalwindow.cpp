#include "modalwindow.h"

namespace modalwindow {

namespace {

Rule& currentRule()
{
    static Rule rule = nullptr;
    return rule;
}

} // namespace

void setRule(Rule rule)
{
    currentRule() = rule;
}

Qt::WindowFlags flags(Qt::WindowFlags asked)
{
    return currentRule() ? currentRule()(asked) : asked;
}

} // namespace modalwindow
