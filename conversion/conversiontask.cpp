#include "conversiontask.h"

ConversionTask::ConversionTask(QObject* parent)
    : QObject(parent)
{
}

ConversionTask::~ConversionTask() = default;
