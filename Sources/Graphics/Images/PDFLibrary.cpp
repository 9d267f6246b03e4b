/*
 * Fetches the PDF function table through OwnLibrary; the static logger is built once, on the first
 * call.
 */
#include "Graphics/Images/PDFLibrary.h"

#include "Base/Core/OwnLibrary.h"
#include "Base/Logging/Logger.h"

namespace vorlix {

const PDFFunctions* loadPDF()
{
    static const Logger logger("Graphics", "PDFLibrary");
    return OwnLibrary { pdfLibraryName, pdfLibraryEntryPoint, VORLIX_PDF_LIBRARY }.load<PDFFunctions>(logger, "PDF library");
}

} // namespace vorlix
