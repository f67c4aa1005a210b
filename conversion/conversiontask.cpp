#include "conversiontask.h"

ConversionTask::ConversionTask(QObject* parent)
    : QObject(parent)
{
}

ConversionTask::~ConversionTask() = default;

bool ConversionTask::inputDamaged() const
{
    return false;
}

FileIdentity ConversionTask::sourceRead() const
{
    return FileIdentity();
}
