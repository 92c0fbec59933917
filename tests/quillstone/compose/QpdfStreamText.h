#pragma once

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>

// A stream's bytes as text, decoded or as stored, for comparing streams in the composer's tests.
inline std::string StreamText(QPDFObjectHandle stream)
{
    const auto data = stream.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

inline std::string RawText(QPDFObjectHandle stream)
{
    const auto data = stream.getRawStreamData();
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}
