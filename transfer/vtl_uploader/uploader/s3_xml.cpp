/*
 * Reads single fields out of the storage's answers and writes the document that completes an
 * upload. Each read parses the whole text afresh, so the functions share no state and can be
 * called in any order. Text that is not XML gives an empty string or false instead of a failure.
 */
#include "s3_xml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace S3Xml {

std::string elementText(const std::string& xml, const char* name)
{
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd()) {
        // The name is compared without its namespace prefix and at any depth, so the default
        // namespace of S3's answers does not matter.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String(name))
            return reader.readElementText().toStdString();
    }
    return {};
}

bool isError(const std::string& xml)
{
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    // An empty body has no root element and so counts as no error.
    return reader.readNextStartElement() && reader.name() == QLatin1String("Error");
}

std::string errorText(const std::string& xml, long status)
{
    const std::string code = elementText(xml, "Code");
    const std::string message = elementText(xml, "Message");
    // An empty body with status 403 gives "request failed" and, on the next line, "status code:
    // 403".
    std::string text = code.empty() ? "request failed" : code + ": " + message;
    text += "\n\tstatus code: " + std::to_string(status);
    const std::string requestId = elementText(xml, "RequestId");
    if (!requestId.empty())
        text += ", request id: " + requestId;
    return text;
}

std::string completeBody(const std::vector<CompletedPart>& parts)
{
    QByteArray body;
    QXmlStreamWriter writer(&body);
    writer.writeStartDocument();
    writer.writeStartElement("CompleteMultipartUpload");
    writer.writeDefaultNamespace("http://s3.amazonaws.com/doc/2006-03-01/");
    // S3 demands ascending part numbers; the order is kept as given, so the caller has to sort.
    for (const CompletedPart& part : parts) {
        writer.writeStartElement("Part");
        writer.writeTextElement("ETag", QString::fromStdString(part.eTag));
        writer.writeTextElement("PartNumber", QString::number(part.partNumber));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return body.toStdString();
}

} // namespace S3Xml
