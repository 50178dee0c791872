// Command ids of Vellumo's menus, keys and command messages. The frame
// routes each to the handler that its part of the program registers.
#pragma once

namespace Command {
enum : int {
    // File
    FileNew = 57600, // Ctrl+N: recognize the active document
    FileOpen = 57601,
    FileClose = 57602,
    FileSave = 57603,
    FilePrintSetup = 57606,
    FilePrint = 57607,
    FilePrintPreview = 57609,
    FileMru1 = 57616, // to 57619
    AppExit = 57665,
    SelectSource = 32820,
    Acquire = 32821,
    DocumentCamera = 32824,
    WirelessCapture = 32862,
    // Edit
    EditUndo = 57643,
    EditCopy = 57634,
    EditCut = 57635,
    EditPaste = 57637,
    // Settings
    AutoOcr = 42804,
    ImageSource = 42805,
    OcrOptions = 32300,
    FullScreen = 42808,
    LanguageFirst = 32850, // to 32860
    LanguageLast = 32860,
    // Image
    ImageColors = 32839,
    RotateLeft = 32787,
    Flip = 32788,
    RotateRight = 32789,
    RotateOther = 32790,
    RotateOtherKey = 32826, // the same, on no menu
    Brightness = 32772,
    Contrast = 32999,
    GammaCorrection = 32303,
    Invert = 32804,
    Scale = 32780,
    Binarize = 32805,
    BackgroundEqualize = 32916,
    ResolutionEnhancement = 32917,
    Deskew = 32906,
    Despeckle = 32911,
    Sharpen = 32907,
    StraightenLines = 32823,
    Histogram = 32908,
    ExifInfo = 32909,
    ZoomIn = 32924,
    ZoomOut = 32925,
    NormalViewing = 32926,
    // Page
    PageFirst = 32781,
    PageLast = 32782,
    PageNext = 32783,
    PagePrevious = 32784,
    Recognize = 32905,
    // Window
    WindowArrange = 57649,
    WindowCascade = 57650,
    WindowTile = 57652,
    // About
    AppAbout = 57664,
    HelpTutorial = 32941,
    HelpPage = 32942,
    HelpWebSite = 32943,
    // Commands on no menu
    ScanPage = 32912,
    StopReading = 32913,
    ReplayText = 32914,
    ExitNow = 32915,
    PauseResume = 32918,
    SpeakKeyHelp = 32919,
    InsertText = 32921,
    ReadTextWindow = 32922,
    ExportMp3 = 32923,
    HistogramClose = 1401,
    MeasureLines = 32910,
    ImageLoadStatus = 32825,
};
} // namespace Command
