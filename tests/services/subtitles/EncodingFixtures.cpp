/*
 * Builds the encoding fixtures used to test subtitle charset detection and scores detectors
 * against them. Each language's dialogue is laid out as SRT files of several sizes, then encoded
 * with iconv into each legacy charset listed for it and into UTF-8, UTF-16 and UTF-32, with and
 * without a byte order mark. encodingFixtures builds the list once per process, and
 * encodingFixture looks one up by name, stopping the run if none matches. scoreEncodingGuesses
 * decodes every fixture both through the project's detector and through uchardet's charset name.
 * It counts which results give back the source text, and missTable lists the fixtures where either
 * missed.
 */
#include "EncodingFixtures.h"

#include "platform/text/TextEncoding.h"
#include "services/subtitles/EncodingDetector.h"
#include "toolkit/NumberStrings.h"

#include <QStringList>

#include <cerrno>
#include <iconv.h>

using namespace Qt::StringLiterals;

namespace tavlora::test {

namespace {

// Seven lines of film dialogue per language, written for these fixtures, and the legacy encodings that
// subtitles in that language usually come in (iconv's names).
struct Sample {
    // Used as the first word of each fixture name and as the key typographicSamples matches on.
    QString language;
    QStringList lines;
    // Each charset gets one fixture per size, and iconv must accept each name and every character
    // of the lines, or building stops.
    QStringList charsets;
};

// Romanian is given twice so that each form of s and t is paired only with code pages that hold
// it.
QList<Sample> samples()
{
    return {
        {"english",
         {u"Where were you last night? I waited for hours."_s, u"I told you, the car broke down near the bridge."_s,
          u"Don't lie to me. Your brother saw you at the station."_s,
          u"Fine. I went to see her. Are you happy now?"_s, u"We leave at dawn. Pack only what you can carry."_s,
          u"It's too late to turn back now."_s, u"The kids are hungry and the bread is gone."_s},
         {"ASCII"}},
        // Typographic quotes and dashes: the bytes Windows-1252 keeps between 0x80 and 0x9F.
        {"english-typographic",
         {u"“Where were you last night?” I waited for hours…"_s, u"I told you – the car broke down near the bridge."_s,
          u"Don’t lie to me. Your brother saw you at the station."_s, u"Fine. I went to see her. Happy now?"_s,
          u"We leave at dawn — pack only what you can carry."_s, u"It’s too late to turn back now."_s,
          u"The kids’ bread is gone, and the café is closed."_s},
         {"WINDOWS-1252"}},
        {"french",
         {u"Où étais-tu hier soir ? Je t'ai attendu des heures."_s,
          u"Je te l'ai dit, la voiture est tombée en panne près du pont."_s,
          u"Ne me mens pas. Ton frère t'a vu à la gare."_s, u"D'accord. Je suis allé la voir. Tu es contente ?"_s,
          u"Nous partons à l'aube. N'emporte que ce que tu peux porter."_s,
          u"Il est trop tard pour faire demi-tour. Ça ne sert à rien."_s,
          u"Noël approche, mais le cœur n'y est plus. Même pas un gâteau."_s},
         {"WINDOWS-1252", "ISO-8859-15"}},
        {"german",
         {u"Wo warst du gestern Abend? Ich habe stundenlang gewartet."_s,
          u"Ich habe es dir doch gesagt, das Auto ist an der Brücke liegen geblieben."_s,
          u"Lüg mich nicht an. Dein Bruder hat dich am Bahnhof gesehen."_s,
          u"Na gut. Ich war bei ihr. Bist du jetzt zufrieden?"_s,
          u"Wir brechen im Morgengrauen auf. Pack nur ein, was du tragen kannst."_s,
          u"Für eine Umkehr ist es zu spät. Das weiß jeder außer dir."_s,
          u"Die Straße ist gesperrt, wir müssen über die Felder. Öffne das Tor."_s},
         {"WINDOWS-1252", "ISO-8859-1"}},
        {"spanish",
         {u"¿Dónde estuviste anoche? Te esperé durante horas."_s, u"Ya te lo dije, el coche se averió cerca del puente."_s,
          u"No me mientas. Tu hermano te vio en la estación."_s, u"Está bien. Fui a verla. ¿Estás contenta ahora?"_s,
          u"Salimos al amanecer. Lleva sólo lo que puedas cargar."_s,
          u"Es demasiado tarde para dar la vuelta, señor."_s, u"El niño tiene miedo y no quiere dormir. ¡Cállate!"_s},
         {"WINDOWS-1252", "ISO-8859-1"}},
        {"portuguese",
         {u"Onde você estava ontem à noite? Esperei por horas."_s, u"Eu já disse, o carro quebrou perto da ponte."_s,
          u"Não minta para mim. Seu irmão viu você na estação."_s, u"Está bem. Fui vê-la. Está contente agora?"_s,
          u"Partimos ao amanhecer. Leve só o que puder carregar."_s,
          u"É tarde demais para voltar atrás. A situação não mudou."_s,
          u"As crianças estão com fome e o pão acabou."_s},
         {"WINDOWS-1252", "ISO-8859-1"}},
        {"italian",
         {u"Dov'eri ieri sera? Ti ho aspettato per ore."_s, u"Te l'ho detto, la macchina si è guastata vicino al ponte."_s,
          u"Non mentirmi. Tuo fratello ti ha visto alla stazione."_s,
          u"Va bene. Sono andato da lei. Sei contenta adesso?"_s,
          u"Partiamo all'alba. Porta solo ciò che puoi portare."_s,
          u"È troppo tardi per tornare indietro. Perché non capisci?"_s,
          u"Così è la vita, in città o in campagna. Più tardi ne parliamo."_s},
         {"WINDOWS-1252", "ISO-8859-1"}},
        {"swedish",
         {u"Var var du i går kväll? Jag väntade i flera timmar."_s, u"Jag sa ju att bilen gick sönder vid bron."_s,
          u"Ljug inte för mig. Din bror såg dig på stationen."_s, u"Okej. Jag gick för att träffa henne. Är du nöjd nu?"_s,
          u"Vi åker i gryningen. Packa bara det du kan bära."_s, u"Det är för sent att vända om nu."_s,
          u"Barnen är hungriga och brödet är slut."_s},
         {"WINDOWS-1252", "ISO-8859-1"}},
        {"polish",
         {u"Gdzie byłeś wczoraj wieczorem? Czekałam na ciebie godzinami."_s,
          u"Mówiłem ci, samochód zepsuł się przy moście."_s, u"Nie okłamuj mnie. Twój brat widział cię na dworcu."_s,
          u"Dobrze. Poszedłem się z nią zobaczyć. Jesteś teraz zadowolona?"_s,
          u"Wyruszamy o świcie. Weź tylko to, co zdołasz unieść."_s,
          u"Jest już za późno, żeby zawrócić. Źle się czuję."_s,
          u"Ktoś zostawił otwarte drzwi i pies uciekł. Ślady prowadzą do lasu."_s},
         {"WINDOWS-1250", "ISO-8859-2"}},
        {"czech",
         {u"Kde jsi byl včera večer? Čekala jsem na tebe celé hodiny."_s,
          u"Říkal jsem ti, že se auto porouchalo u mostu."_s, u"Nelži mi. Tvůj bratr tě viděl na nádraží."_s,
          u"Dobře. Šel jsem za ní. Jsi teď spokojená?"_s, u"Vyrážíme za úsvitu. Vezmi si jen to, co uneseš."_s,
          u"Už je pozdě se vrátit. Všechno je ztracené."_s, u"Děti mají hlad a chléb došel. Žádná ťuhýkova píseň."_s},
         {"WINDOWS-1250", "ISO-8859-2"}},
        {"hungarian",
         {u"Hol voltál tegnap este? Órákig vártalak."_s, u"Mondtam már, hogy a kocsi lerobbant a hídnál."_s,
          u"Ne hazudj nekem. A bátyád látott az állomáson."_s, u"Jól van. Elmentem hozzá. Most boldog vagy?"_s,
          u"Hajnalban indulunk. Csak azt hozd, amit elbírsz."_s, u"Már túl késő visszafordulni. Ő is tudja ezt."_s,
          u"A gyerekek éhesek, és elfogyott a kenyér. Fűtés sincs, üres a kamra."_s},
         {"WINDOWS-1250", "ISO-8859-2"}},
        {"croatian",
         {u"Gdje si bio sinoć? Čekala sam te satima."_s, u"Rekao sam ti, auto se pokvario kod mosta."_s,
          u"Ne laži mi. Tvoj brat te vidio na kolodvoru."_s, u"Dobro. Otišao sam k njoj. Jesi li sad zadovoljna?"_s,
          u"Krećemo u zoru. Ponesi samo ono što možeš nositi."_s, u"Prekasno je za povratak. Žao mi je zbog svega."_s,
          u"Djeca su gladna, a kruha više nema. Đuro je otišao u grad."_s},
         {"WINDOWS-1250", "ISO-8859-2"}},
        // Romanian as the Windows and ISO Latin-2 code pages hold it (s and t with cedilla) ...
        {"romanian-cedilla",
         {u"Unde ai fost aseară? Te-am aşteptat ore întregi."_s, u"Ţi-am spus, maşina s-a stricat lângă pod."_s,
          u"Nu mă minţi. Fratele tău te-a văzut la gară."_s, u"Bine. Am fost la ea. Eşti mulţumită acum?"_s,
          u"Plecăm în zori. Ia doar ce poţi duce."_s, u"E prea târziu să ne întoarcem. Ştiu că îţi pare rău."_s,
          u"Copiii sunt flămânzi şi pâinea s-a terminat."_s},
         {"WINDOWS-1250", "ISO-8859-2"}},
        // ... and as ISO Latin-10 holds it (with comma below).
        {"romanian",
         {u"Unde ai fost aseară? Te-am așteptat ore întregi."_s, u"Ți-am spus, mașina s-a stricat lângă pod."_s,
          u"Nu mă minți. Fratele tău te-a văzut la gară."_s, u"Bine. Am fost la ea. Ești mulțumită acum?"_s,
          u"Plecăm în zori. Ia doar ce poți duce."_s, u"E prea târziu să ne întoarcem. Știu că îți pare rău."_s,
          u"Copiii sunt flămânzi și pâinea s-a terminat."_s},
         {"ISO-8859-16"}},
        {"turkish",
         {u"Dün gece neredeydin? Saatlerce seni bekledim."_s, u"Sana söyledim, araba köprünün yanında bozuldu."_s,
          u"Bana yalan söyleme. Kardeşin seni istasyonda görmüş."_s, u"Peki. Onu görmeye gittim. Şimdi mutlu musun?"_s,
          u"Şafakta yola çıkıyoruz. Sadece taşıyabileceğin kadar al."_s, u"Geri dönmek için çok geç. Işıklar söndü."_s,
          u"Çocuklar aç ve ekmek bitti, değil mi? İstanbul çok uzak."_s},
         {"WINDOWS-1254", "ISO-8859-9"}},
        {"russian",
         {u"Где ты был вчера вечером? Я ждала тебя несколько часов."_s, u"Я же сказал, машина сломалась у моста."_s,
          u"Не ври мне. Твой брат видел тебя на вокзале."_s, u"Ладно. Я ходил к ней. Теперь ты довольна?"_s,
          u"Выходим на рассвете. Бери только то, что сможешь унести."_s,
          u"Слишком поздно поворачивать назад. Всё уже решено."_s, u"Дети голодны, а хлеб закончился."_s},
         {"WINDOWS-1251", "KOI8-R", "CP866", "ISO-8859-5"}},
        {"ukrainian",
         {u"Де ти був учора ввечері? Я чекала на тебе кілька годин."_s, u"Я ж казав, машина зламалася біля мосту."_s,
          u"Не бреши мені. Твій брат бачив тебе на вокзалі."_s, u"Гаразд. Я ходив до неї. Тепер ти задоволена?"_s,
          u"Вирушаємо на світанку. Бери тільки те, що зможеш донести."_s,
          u"Надто пізно повертати назад. Їжі вже немає, ґанок зламаний."_s, u"Діти голодні, а хліб закінчився."_s},
         {"WINDOWS-1251", "KOI8-U"}},
        {"bulgarian",
         {u"Къде беше снощи? Чаках те с часове."_s, u"Казах ти, колата се развали до моста."_s,
          u"Не ме лъжи. Брат ти те е видял на гарата."_s, u"Добре. Ходих при нея. Сега доволна ли си?"_s,
          u"Тръгваме призори. Вземи само това, което можеш да носиш."_s,
          u"Твърде късно е да се връщаме. Всичко е решено."_s, u"Децата са гладни, а хлябът свърши."_s},
         {"WINDOWS-1251"}},
        {"greek",
         {u"Πού ήσουν χθες το βράδυ; Σε περίμενα ώρες."_s, u"Σου το είπα, το αυτοκίνητο χάλασε κοντά στη γέφυρα."_s,
          u"Μη μου λες ψέματα. Ο αδερφός σου σε είδε στον σταθμό."_s,
          u"Εντάξει. Πήγα να τη δω. Είσαι ευχαριστημένη τώρα;"_s,
          u"Φεύγουμε με το χάραμα. Πάρε μόνο ό,τι μπορείς να κουβαλήσεις."_s,
          u"Είναι πολύ αργά για να γυρίσουμε πίσω."_s, u"Τα παιδιά πεινάνε και το ψωμί τελείωσε."_s},
         {"WINDOWS-1253", "ISO-8859-7"}},
        {"hebrew",
         {u"איפה היית אתמול בערב? חיכיתי לך שעות."_s, u"אמרתי לך, המכונית התקלקלה ליד הגשר."_s,
          u"אל תשקר לי. אחיך ראה אותך בתחנה."_s, u"בסדר. הלכתי לראות אותה. את מרוצה עכשיו?"_s,
          u"אנחנו יוצאים עם שחר. קחי רק מה שאת יכולה לסחוב."_s, u"מאוחר מדי לחזור אחורה."_s,
          u"הילדים רעבים והלחם נגמר."_s},
         {"WINDOWS-1255", "ISO-8859-8"}},
        {"arabic",
         {u"أين كنت ليلة أمس؟ انتظرتك لساعات."_s, u"قلت لك، تعطلت السيارة قرب الجسر."_s,
          u"لا تكذب علي. رآك أخوك في المحطة."_s, u"حسنا. ذهبت لرؤيتها. هل أنت راضية الآن؟"_s,
          u"سننطلق عند الفجر. خذ فقط ما تستطيع حمله."_s, u"فات الأوان على العودة."_s,
          u"الأطفال جائعون والخبز نفد."_s},
         {"WINDOWS-1256", "ISO-8859-6"}},
        {"lithuanian",
         {u"Kur buvai vakar vakare? Laukiau tavęs kelias valandas."_s, u"Sakiau tau, mašina sugedo prie tilto."_s,
          u"Nemeluok man. Tavo brolis matė tave stotyje."_s, u"Gerai. Nuėjau pas ją. Ar dabar esi patenkinta?"_s,
          u"Išvykstame auštant. Pasiimk tik tai, ką gali panešti."_s, u"Per vėlu grįžti atgal. Ūkis parduotas."_s,
          u"Vaikai alkani, o duona baigėsi. Žiema čia ilga."_s},
         {"WINDOWS-1257", "ISO-8859-13"}},
        {"estonian",
         {u"Kus sa eile õhtul olid? Ootasin sind tunde."_s, u"Ma ütlesin sulle, auto läks silla juures katki."_s,
          u"Ära valeta mulle. Su vend nägi sind jaamas."_s, u"Hea küll. Käisin tal külas. Kas oled nüüd rahul?"_s,
          u"Lahkume koidikul. Võta ainult see, mida jõuad kanda."_s,
          u"Tagasi pöörduda on liiga hilja. Šokolaad on otsas, žürii ootab."_s,
          u"Lapsed on näljased ja leib sai otsa."_s},
         {"WINDOWS-1257", "ISO-8859-15"}},
        {"vietnamese",
         {u"Tối qua anh đã ở đâu? Em đợi anh hàng giờ liền."_s, u"Anh đã nói rồi, xe bị hỏng gần cây cầu."_s,
          u"Đừng nói dối em. Anh trai anh đã thấy anh ở nhà ga."_s,
          u"Thôi được. Anh đã đến gặp cô ấy. Giờ em vui chưa?"_s,
          u"Chúng ta lên đường lúc bình minh. Chỉ mang những gì em mang nổi."_s, u"Đã quá muộn để quay lại."_s,
          u"Bọn trẻ đang đói và bánh mì đã hết."_s},
         {"WINDOWS-1258", "VISCII"}},
        {"thai",
         {u"เมื่อคืนคุณไปอยู่ที่ไหนมา ฉันรอคุณตั้งหลายชั่วโมง"_s, u"ผมบอกคุณแล้ว รถเสียใกล้สะพาน"_s,
          u"อย่าโกหกฉัน พี่ชายของคุณเห็นคุณที่สถานี"_s, u"ก็ได้ ผมไปหาเธอมา ตอนนี้คุณพอใจหรือยัง"_s,
          u"เราจะออกเดินทางตอนรุ่งสาง เอาไปเฉพาะที่แบกไหว"_s, u"สายเกินไปที่จะหันหลังกลับแล้ว"_s,
          u"เด็กๆ หิวและขนมปังก็หมดแล้ว"_s},
         {"TIS-620"}},
        {"chinese-simplified",
         {u"你昨晚去哪儿了？我等了你好几个小时。"_s, u"我跟你说过，车在桥边坏了。"_s, u"别骗我。你哥哥在车站看见你了。"_s,
          u"好吧。我去看她了。你现在满意了吗？"_s, u"我们天亮就出发。只带你拿得动的东西。"_s, u"现在回头已经太晚了。"_s,
          u"孩子们饿了，面包也吃完了。"_s},
         {"GBK"}},
        {"chinese-traditional",
         {u"你昨晚去哪裡了？我等了你好幾個小時。"_s, u"我跟你說過，車在橋邊壞了。"_s, u"別騙我。你哥哥在車站看見你了。"_s,
          u"好吧。我去看她了。你現在滿意了嗎？"_s, u"我們天亮就出發。只帶你拿得動的東西。"_s, u"現在回頭已經太晚了。"_s,
          u"孩子們餓了，麵包也吃完了。"_s},
         {"BIG5"}},
        {"japanese",
         {u"昨夜はどこにいたの？何時間も待っていたのよ。"_s, u"言っただろう、橋の近くで車が故障したんだ。"_s,
          u"嘘をつかないで。お兄さんが駅であなたを見たって。"_s, u"わかったよ。彼女に会いに行った。これで満足か？"_s,
          u"夜明けに出発する。運べるものだけ持っていけ。"_s, u"今さら引き返すには遅すぎる。"_s,
          u"子供たちはお腹を空かせているし、パンももうない。"_s},
         {"SHIFT_JIS", "EUC-JP", "ISO-2022-JP"}},
        {"korean",
         {u"어젯밤에 어디 있었어? 몇 시간이나 기다렸어."_s, u"말했잖아, 다리 근처에서 차가 고장 났어."_s,
          u"거짓말하지 마. 네 형이 역에서 너를 봤대."_s, u"알았어. 그녀를 만나러 갔어. 이제 만족해?"_s,
          u"새벽에 출발한다. 들고 갈 수 있는 것만 챙겨."_s, u"이제 와서 돌아가기엔 너무 늦었어."_s,
          u"아이들은 배고프고 빵도 다 떨어졌어."_s},
         {"EUC-KR"}},
    };
}

// Text as typed on Windows, with the language's own quotation marks and an ellipsis: characters that the
// Windows code pages keep between 0x80 and 0x9F, where their ISO relatives have control characters.
struct Typographic {
    // Must equal a Sample's language exactly, or the variant adds nothing.
    const char* language;
    QString open;
    QString close;
    // The one charset the variant is encoded in; every entry below names a Windows code page, so
    // these fixtures get CRLF line ends.
    const char* charset;
};

// Adds one "<language>-typographic" sample per variant found in plain, in the order of the
// variants table. Each has the first line wrapped in the language's quotes and a trailing period
// turned into an ellipsis on every second line.
QList<Sample> typographicSamples(const QList<Sample>& plain)
{
    const Typographic variants[] = {
        {"polish", u"„"_s, u"”"_s, "WINDOWS-1250"},     {"czech", u"„"_s, u"“"_s, "WINDOWS-1250"},
        {"hungarian", u"„"_s, u"”"_s, "WINDOWS-1250"},  {"croatian", u"„"_s, u"“"_s, "WINDOWS-1250"},
        {"turkish", u"“"_s, u"”"_s, "WINDOWS-1254"},    {"greek", u"“"_s, u"”"_s, "WINDOWS-1253"},
        {"hebrew", u"“"_s, u"”"_s, "WINDOWS-1255"},     {"arabic", u"“"_s, u"”"_s, "WINDOWS-1256"},
        {"lithuanian", u"„"_s, u"“"_s, "WINDOWS-1257"}, {"estonian", u"„"_s, u"“"_s, "WINDOWS-1257"},
        {"russian", u"„"_s, u"“"_s, "WINDOWS-1251"},    {"bulgarian", u"„"_s, u"“"_s, "WINDOWS-1251"},
        {"vietnamese", u"“"_s, u"”"_s, "WINDOWS-1258"},
    };
    QList<Sample> out;
    for (const Typographic& v : variants) {
        for (const Sample& sample : plain) {
            // A plain search: a variant with no matching language adds nothing.
            if (sample.language != QLatin1String(v.language))
                continue;
            // Copies the lines, so the plain sample in the caller's list is left as it was.
            QStringList lines = sample.lines;
            lines[0] = v.open + lines[0] + v.close;
            // With seven lines this touches indices 1, 3 and 5; a line that ends in ? or ! keeps
            // its ending. Example: croatian "…kod mosta." becomes "…kod mosta…".
            for (int i = 1; i < lines.size(); i += 2) {
                if (lines[i].endsWith(u'.'))
                    lines[i] = lines[i].chopped(1) + u"…"_s;
            }
            out.append({sample.language + u"-typographic"_s, lines, {QLatin1String(v.charset)}});
        }
    }
    return out;
}

// text is the file as written, with the chosen line ends; cues hold each cue's text with LF only,
// so it can be compared whatever the file used.
struct Srt {
    QString text;
    QStringList cues; // each cue's text lines, joined by line feeds
};

// An SRT file of `cues` cues that walks through the lines; long lines are broken in two as subtitles are.
Srt srtOf(const QStringList& lines, int cues, const QString& newline)
{
    Srt srt;
    for (int i = 0; i < cues; ++i) {
        // Cue i starts at 1200 + 3700·i ms and lasts 2900 ms, so cues never overlap: cue 0 runs
        // 1200–4100 and cue 1 runs 4900–7800.
        const quint32 begin = 1200 + quint32(i) * 3700;
        // Lines repeat modulo the sample's size: 21 cues over seven lines walk through them three
        // times, and 3 cues use the first three.
        QStringList cue{lines[i % lines.size()]};
        // A line over 42 characters is split at the first space at or after its middle; a
        // 50-character line is searched from index 25. If there is no such space, indexOf gives -1
        // and the line stays whole.
        const qsizetype space = cue[0].size() > 42 ? cue[0].indexOf(u' ', cue[0].size() / 2) : -1;
        if (space > 0)
            cue = QStringList{cue[0].left(space), cue[0].mid(space + 1)};
        srt.text += QString::number(i + 1) + newline + srtTimeStringForMilliseconds(begin) +
                    QStringLiteral(" --> ") + srtTimeStringForMilliseconds(begin + 2900) + newline +
                    cue.join(newline) + newline + newline;
        // Joined with LF even when the file uses CRLF, matching the form the cues field promises.
        srt.cues.append(cue.join(u'\n'));
    }
    return srt;
}

struct Size {
    const char* name;
    int cues;
};
// Legacy charsets get all three sizes; the Unicode forms use only short and medium.
constexpr Size kSizes[] = {{"short", 3}, {"medium", 7}, {"long", 21}};

// iconvName is the encoding used for the text, and bom is the byte order mark placed before it;
// name labels the fixture.
struct UnicodeForm {
    const char* name;
    const char* iconvName;
    QByteArray bom;
};

} // namespace

// Converts from the UTF-8 form of text. It returns nullopt when iconv does not know the charset,
// when a character cannot be written in it, or when the output does not fit. The descriptor is
// closed on every path after it opens.
std::optional<QByteArray> iconvEncode(const QString& text, const char* charset)
{
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == iconv_t(-1))
        return std::nullopt;
    QByteArray in = text.toUtf8();
    // Four bytes per UTF-8 byte covers UTF-32, the widest output, since every character takes at
    // least one UTF-8 byte; the extra 16 leave room for the closing shift sequence.
    QByteArray out(in.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char* outPtr = out.data();
    size_t outLeft = size_t(out.size());
    // iconv advances the pointers and lowers the counts as it converts; -1 means it stopped early.
    bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1);
    // Stateful encodings (ISO-2022-JP) return to their initial state at the end.
    ok = ok && iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != size_t(-1);
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    // outLeft is the unused tail of the buffer, so trimming it leaves exactly the converted bytes.
    out.resize(out.size() - qsizetype(outLeft));
    return out;
}

// Drops one leading U+FEFF from the decoded side only, since a decoder may keep a mark that the
// expected text never has. Both sides are compared in NFC, so é as one code point equals e plus a
// combining accent.
bool sameText(const QString& decoded, const QString& expected)
{
    QString d = decoded;
    if (d.startsWith(QChar(0xFEFF)))
        d.remove(0, 1);
    return d.normalized(QString::NormalizationForm_C) == expected.normalized(QString::NormalizationForm_C);
}

namespace {

// Legacy fixtures come first: plain samples, then typographic ones, each charset times three
// sizes. Unicode fixtures follow for plain samples only.
QList<EncodingFixture> makeEncodingFixtures()
{
    QList<EncodingFixture> fixtures;
    const QList<Sample> all = samples();
    for (const Sample& sample : all + typographicSamples(all)) {
        for (const QString& charset : sample.charsets) {
            // Windows code pages get CRLF line ends and every other legacy charset gets LF, so the
            // ASCII English fixtures use LF.
            const QString newline = charset.startsWith(u"WINDOWS") ? QStringLiteral("\r\n") : QStringLiteral("\n");
            for (const Size& size : kSizes) {
                const Srt srt = srtOf(sample.lines, size.cues, newline);
                const std::optional<QByteArray> bytes = iconvEncode(srt.text, charset.toLatin1().constData());
                // qFatal ends the process, so a sample that cannot be written in its charset stops
                // the run instead of yielding a wrong fixture.
                if (!bytes)
                    qFatal("fixture %s cannot be written in %s", qPrintable(sample.language), qPrintable(charset));
                // Names read like "polish WINDOWS-1250 short", the key encodingFixture looks up.
                fixtures.append({QStringLiteral("%1 %2 %3").arg(sample.language, charset, QLatin1String(size.name)),
                                 sample.language, charset, srt.text, srt.cues, *bytes});
            }
        }
    }
    // The explicit-endian iconv names write no mark of their own, so each "+BOM" form adds its
    // mark by hand, and the plain forms have none.
    const UnicodeForm forms[] = {
        {"UTF-8", "UTF-8", {}},
        {"UTF-8+BOM", "UTF-8", QByteArray("\xEF\xBB\xBF")},
        {"UTF-16LE", "UTF-16LE", {}},
        {"UTF-16LE+BOM", "UTF-16LE", QByteArray("\xFF\xFE", 2)},
        {"UTF-16BE", "UTF-16BE", {}},
        {"UTF-16BE+BOM", "UTF-16BE", QByteArray("\xFE\xFF", 2)},
        {"UTF-32LE", "UTF-32LE", {}},
        {"UTF-32LE+BOM", "UTF-32LE", QByteArray("\xFF\xFE\x00\x00", 4)},
        {"UTF-32BE", "UTF-32BE", {}},
        {"UTF-32BE+BOM", "UTF-32BE", QByteArray("\x00\x00\xFE\xFF", 4)},
    };
    for (const Sample& sample : all) {
        for (const UnicodeForm& form : forms) {
            for (const Size& size : {kSizes[0], kSizes[1]}) {
                // Unicode fixtures always use CRLF, whatever the form.
                const Srt srt = srtOf(sample.lines, size.cues, QStringLiteral("\r\n"));
                const std::optional<QByteArray> bytes = iconvEncode(srt.text, form.iconvName);
                if (!bytes)
                    qFatal("fixture %s cannot be written in %s", qPrintable(sample.language), form.name);
                fixtures.append({QStringLiteral("%1 %2 %3").arg(sample.language, QLatin1String(form.name),
                                                               QLatin1String(size.name)),
                                 sample.language, QLatin1String(form.name), srt.text, srt.cues, form.bom + *bytes});
            }
        }
    }
    return fixtures;
}

} // namespace

// A function-local static is built on the first call and initialised once even if several threads
// call at the same time. Later calls return the same list, and the reference stays valid until the
// program ends.
const QList<EncodingFixture>& encodingFixtures()
{
    // iconv makes hundreds of texts: once per run is enough.
    static const QList<EncodingFixture> all = makeEncodingFixtures();
    return all;
}

// Returns a reference into the shared list by a plain search; a missing name ends the run through
// qFatal, so no value is returned on that path.
const EncodingFixture& encodingFixture(const QString& name)
{
    for (const EncodingFixture& f : encodingFixtures()) {
        if (f.name == name)
            return f;
    }
    qFatal("no fixture named %s", qPrintable(name));
}

// Each row records the charset each side named, or "-" when it named none, and whether its
// decoding equals the fixture's text. The totals count the rows each side got right.
EncodingGuessScore scoreEncodingGuesses(const QList<EncodingFixture>& fixtures)
{
    EncodingGuessScore score;
    for (const EncodingFixture& f : fixtures) {
        EncodingGuessScore::Row row;
        row.fixture = f.name;
        const subtitles::GuessedText ours = subtitles::EncodingDetector::decodeGuessing(f.bytes);
        // A failed guess shows as "-" and always counts as a miss.
        row.ours = ours.ok ? ours.charsetName : QStringLiteral("-");
        row.oursRight = ours.ok && sameText(ours.text, f.text);

        const QString named = subtitles::EncodingDetector::uchardetCharset(f.bytes);
        bool ok = false;
        // uchardet only names a charset; text::decodeCharset does the decoding. When no name comes
        // back, ok stays false and the row counts as a miss.
        const QString theirs = named.isEmpty() ? QString() : text::decodeCharset(f.bytes, named, &ok);
        row.uchardet = named.isEmpty() ? QStringLiteral("-") : named;
        row.uchardetRight = ok && sameText(theirs, f.text);

        score.oursRight += row.oursRight ? 1 : 0;
        score.uchardetRight += row.uchardetRight ? 1 : 0;
        score.rows.append(row);
    }
    return score;
}

// One header line, then one line for each fixture where either side missed; rows both got right
// are skipped.
QString EncodingGuessScore::missTable() const
{
    // A negative field width makes QString::arg pad on the right, so the columns are left-aligned
    // at 44 and 20 characters.
    QString table = QStringLiteral("%1 %2 %3\n").arg(u"fixture"_s, -44).arg(u"ours"_s, -20).arg(u"uchardet alone"_s);
    for (const Row& r : rows) {
        if (r.oursRight && r.uchardetRight)
            continue;
        const auto cell = [](const QString& charset, bool right) {
            // "ok   " and "MISS " are both five characters, so the charset names line up under
            // each other.
            return (right ? u"ok   "_s : u"MISS "_s) + charset;
        };
        table += QStringLiteral("%1 %2 %3\n").arg(r.fixture, -44).arg(cell(r.ours, r.oursRight), -20)
                     .arg(cell(r.uchardet, r.uchardetRight));
    }
    return table;
}

} // namespace tavlora::test
