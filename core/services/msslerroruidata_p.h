#pragma once
// The fields of MSslErrorUiData, for the dialogs that show them.
#include "msslerroruidata.h"

#include <QSslCertificate>
#include <QString>

class MSslErrorUiDataPrivate
{
public:
    static const MSslErrorUiDataPrivate *get(const MSslErrorUiData *data) { return data->d.data(); }

    QList<QSslCertificate> certificateChain;
    QList<QSslError> sslErrors;
    QString ip;
    QString host;
    QString sslProtocol;
    QString cipher;
    int usedBits = 0;
    int bits = 0;
};
