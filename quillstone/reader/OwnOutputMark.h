#pragma once

#include "QvVersion.h"

#include <QByteArray>
#include <QString>

// The words by which the PDF files the program composes name it in their document information (as the
// creator and the producer), and by which its folder scan knows them again.
inline QByteArray OwnOutputCreator()
{
    return (QString::fromUtf16(QV_MAKER_NAME) + u' ' + QString::fromUtf16(QV_PRODUCT_NAME)).toLatin1();
}

// The document information dictionary of a composed file.
inline QByteArray OwnOutputInfo()
{
    const QByteArray name = OwnOutputCreator() + ' ' + QString::fromUtf16(QV_VERSION_FULL).toLatin1();
    return "<</Creator(" + name + ")/Producer(" + name + ")>>";
}
