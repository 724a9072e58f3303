/*
 * Keeps the sub-job list in the private data inherited from MJobPrivate.
 */
#pragma once
#include "mcompositejob.h"
#include "mjob_p.h"

class MCompositeJobPrivate : public MJobPrivate
{
public:
    QList<MJob *> subjobs;
};
