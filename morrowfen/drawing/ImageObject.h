#pragma once

#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvObject.h"

#include <QImage>
#include <QString>

enum IMAGETYPE : int
{
    eImageTypeDefault = 0,
};

// A picture for watermarks and stamps, loaded from a file and prepared for printing: grey when the colour
// mode asks for it, one opacity for every pixel, and kept a second time turned a quarter turn clockwise.
// Counted, never persisted; owned by the watermark or stamp setting that loaded it. Not copyable: each
// object owns its two buffers.
class CImageObject : public QvObject
{
    QV_DECLARE_DYNCREATE(CImageObject)

public:
    CImageObject() = default;
    CImageObject(const CImageObject&) = delete;
    CImageObject& operator=(const CImageObject&) = delete;

    // 0, 9 ("Cannot read from file") for a missing file or a picture that cannot be decoded (the object
    // then stays as it was), or 4 when the turned copy cannot be made.
    DwResult LoadFromFile(const QString& strPath, int nColorMode, unsigned char nAlpha);

    IMAGETYPE GetType() const { return m_nType; }
    // Null before a successful load.
    const QImage* GetImageBuffer() const { return m_image.isNull() ? nullptr : &m_image; }
    const QImage* GetR90ImageBuffer() const { return m_rotated.isNull() ? nullptr : &m_rotated; }
    const QString& GetFilePath() const { return m_strFilePath; }
    int GetColorMode() const { return m_nColorMode; }
    unsigned char GetAlfa() const { return m_nAlpha; }

private:
    IMAGETYPE m_nType = eImageTypeDefault;
    QImage m_image;
    QImage m_rotated;
    QString m_strFilePath;
    int m_nColorMode = QvColorMode::Colour;
    unsigned char m_nAlpha = 255;
};
