// A tour of zok: version, the log, a stream round trip, parsing, then images, an archive and the finder.
#include <zok.h>

#include <cstdio>
#include <ctime>
#include <string>

#include <unistd.h>

int main() {
    ZOK::LOG("zok %s (%u)\n", ZOK::Versiont(), ZOK::Versioni());

    // Levels: 100 shows errors, warnings and ordinary messages but hides debug lines.
    ZOK::WARN("a warning shows at level %u\n", ZOK::GetLogLevel());
    ZOK::DBG("this debug line is hidden\n");
    ZOK::SetLogLevel(200);
    ZOK::DBG("at level 200 debug lines show too\n");
    ZOK::SetLogLevel(100);

    // Targets: standard error, then a file, then back to standard output.
    ZOK::SetLogTarget(1, nullptr);
    ZOK::LOG("this line goes to standard error\n");
    char dir[] = "/tmp/zokdemo.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string log_path = std::string(dir) + "/demo.log";
    std::string data_path = std::string(dir) + "/data.bin";
    ZOK::SetLogTarget(2, log_path.c_str());
    ZOK::LOG("this line goes to %s\n", log_path.c_str());
    ZOK::SetLogTarget(0, nullptr);
    ZOK::LOG("log file written: %s\n", log_path.c_str());

    // A stream round trip: typed values little- and big-endian, and a text line.
    {
        ZOKFile out(data_path.c_str(), ZOKFile::READ | ZOKFile::WRITE | ZOKFile::TRUNC);
        out.Write32(0xDEADBEEF);
        out.WriteBE16(0x1234);
        out.WriteFl(3.25f);
        ZOKString line("hello, stream\n");
        out.WriteStr(line);
    }
    {
        ZOKFile in(data_path.c_str(), ZOKFile::READ);
        unsigned a = in.Read32();
        unsigned b = in.ReadBE16();
        float c = in.ReadFl();
        ZOKString line;
        in.GetLine(line, ZOKString::ALL);
        ZOK::LOG("read back: 0x%08X 0x%04X %.2f \"%s\"\n", a, b, c, line.Str() ? line.Str() : "");
        in.PrintInfo();
    }

    // Parsing a colour and a date.
    unsigned char rgba[4] = {0, 0, 0, 255};
    if (ZOKParse::ReadColor("colour = #FF8000", rgba))
        ZOK::LOG("colour: r=%u g=%u b=%u a=%u\n", rgba[0], rgba[1], rgba[2], rgba[3]);
    long when = 0;
    if (ZOKParse::ReadDate("2026/12/18 13:30:00", when)) {
        time_t t = static_cast<time_t>(when);
        char text[64];
        const struct tm* tm = localtime(&t);
        if (tm && strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", tm))
            ZOK::LOG("date: %ld seconds since 1970 (%s local time)\n", when, text);
    }

    // Images: draw into a 24-bit image and save it as BMP.
    std::string bmp_path = std::string(dir) + "/title.bmp";
    std::string arc_path = std::string(dir) + "/data.zok";
    {
        ZOKImage title(64, 32, 24);
        title.Gradient(0, 0, 64, 32, 0x000040, 0x4080FF, 0);
        title.Disk(32, 16, 10, 0xFFFF00);
        title.Frame(0, 0, 64, 32, 0xFFFFFF);
        if (!title.SaveName(bmp_path.c_str(), IMG_BMP)) return 1;
    }

    // An archive holding the picture, and a finder that searches it.
    {
        ZOKArchZOK archive;
        if (!archive.Create(arc_path.c_str()) || archive.AddFile(bmp_path.c_str(), "title.bmp") < 0) return 1;
        archive.PrintContent();
    }
    unlink(bmp_path.c_str());
    ZOKResFinder finder;
    finder.AddSource(arc_path.c_str(), false);
    ZOKResFile* stream = finder.FindRes("title.bmp");
    ZOKImage loaded;
    bool ok = stream && loaded.Load(*stream, IMG_AUTO);
    delete stream;
    if (!ok) return 1;
    // 24-bit pixels hold blue, green, red, as BMP files store them.
    const unsigned char* centre = loaded.pixels + 16 * loaded.pitch + 32 * 3;
    ZOK::LOG("loaded title.bmp from the archive: %ux%u at %u bits, centre pixel r=%u g=%u b=%u\n", loaded.width,
             loaded.height, loaded.bpp, centre[2], centre[1], centre[0]);

    unlink(arc_path.c_str());
    unlink(log_path.c_str());
    unlink(data_path.c_str());
    rmdir(dir);
    return 0;
}
