/*
 * Streams one scheme document through a QXmlStreamWriter into a string in memory. Two local
 * helpers share that writer: one emits a target reference, the other an action element, and each
 * writes into whatever element is open when it is called. Every start must therefore be matched by
 * an end before the next sibling begins.
 */
#include "XcodeProject/Generator/XcodeSchemeWriter.h"

#include <QXmlStreamWriter>

namespace vorlix {

std::string XcodeSchemeWriter::sharedScheme(const std::string& projectName, const std::vector<Buildable>& built, const std::optional<Buildable>& runnable)
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(3);
    xml.writeStartDocument();
    xml.writeStartElement("Scheme");
    xml.writeAttribute("LastUpgradeVersion", "1600");
    xml.writeAttribute("version", "1.7");
    const auto container = QString::fromStdString("container:" + projectName + ".xcodeproj");
    // Attributes belong to the element started last, so a caller has to write its own attributes
    // before calling this. The container is the same for each reference: with a project name of
    // "App" it reads "container:App.xcodeproj".
    const auto reference = [&](const Buildable& target) {
        xml.writeStartElement("BuildableReference");
        xml.writeAttribute("BuildableIdentifier", "primary");
        xml.writeAttribute("BlueprintIdentifier", QString::fromStdString(target.blueprintIdentifier));
        xml.writeAttribute("BuildableName", QString::fromStdString(target.buildableName));
        xml.writeAttribute("BlueprintName", QString::fromStdString(target.name));
        xml.writeAttribute("ReferencedContainer", container);
        xml.writeEndElement();
    };
    xml.writeStartElement("BuildAction");
    xml.writeAttribute("parallelizeBuildables", "YES");
    xml.writeAttribute("buildImplicitDependencies", "YES");
    xml.writeStartElement("BuildActionEntries");
    for (const auto& target : built) {
        xml.writeStartElement("BuildActionEntry");
        for (const auto* action : { "buildForTesting", "buildForRunning", "buildForProfiling", "buildForArchiving", "buildForAnalyzing" })
            xml.writeAttribute(action, "YES");
        reference(target);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    // `runs` marks the actions that launch a product. If no runnable was passed in, those elements
    // are still written, but carry only their build configuration.
    const auto action = [&](const char* name, const char* configuration, bool runs) {
        xml.writeStartElement(name);
        xml.writeAttribute("buildConfiguration", configuration);
        if (runs && runnable) {
            xml.writeStartElement("BuildableProductRunnable");
            xml.writeAttribute("runnableDebuggingMode", "0");
            reference(*runnable);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    };
    action("TestAction", "Debug", false);
    action("LaunchAction", "Debug", true);
    action("ProfileAction", "Release", true);
    action("AnalyzeAction", "Debug", false);
    // Written by hand because it has an attribute the helper does not write.
    xml.writeStartElement("ArchiveAction");
    xml.writeAttribute("buildConfiguration", "Release");
    xml.writeAttribute("revealArchiveInOrganizer", "YES");
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return text.toStdString();
}

} // namespace vorlix
