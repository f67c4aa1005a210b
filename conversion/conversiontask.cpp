/*
 * Holds the answers of a task that overrides none of these: no damage, no undecoded packets, no
 * known source file.
 */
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

int ConversionTask::undecodedPackets() const
{
    return 0;
}

bool ConversionTask::inputDamagedOtherwise() const
{
    return false;
}
