#pragma once
#include "mjob.h"

#include <array>

class MJobPrivate
{
public:
    virtual ~MJobPrivate();

    MJob *q_ptr = nullptr;
    MJobUiDelegate *uiDelegate = nullptr; // owned
    QString errorText;
    int error = MJob::NoError;
    MJob::Unit progressUnit = MJob::Bytes;
    std::array<qulonglong, MJob::UnitCount> processedAmount{};
    std::array<qulonglong, MJob::UnitCount> totalAmount{};
    unsigned long percentage = 0;
    MJob::Capabilities capabilities = MJob::NoCapabilities;
    bool suspended = false;
    bool isAutoDelete = true;
    bool isFinished = false;
    bool isFinishedNotificationHidden = false;

    // Callers may cast any int to a Unit; compare as int so the check is not optimised away.
    static bool isValidUnit(MJob::Unit unit)
    {
        const int value = unit;
        return value >= 0 && value < MJob::UnitCount;
    }
};
