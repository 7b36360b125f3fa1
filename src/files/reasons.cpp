/*
 * Turns a failed file operation into one sentence for the user: fromDevice picks the best evidence
 * it has and hands it to fromErrno, which looks it up in a fixed table and falls back to broader
 * wording.
 */
#include "files/reasons.h"

#include <cerrno>
#include <cstring>

namespace filereason {

namespace {

struct Reason {
    int error;
    const char *text;
};

// Several numbers may say the same thing to the user.
const Reason kReasons[] = {
    {ENOSPC, "ディスクの空き容量が足りません。"},
    {EDQUOT, "ディスクの使用量が上限に達しています。"},
    {EACCES, "アクセス権がありません。"},
    {EPERM, "アクセス権がありません。"},
    {EROFS, "読み出し専用のディスクです。"},
    {ENOENT, "ファイルまたはフォルダが見つかりません。"},
    {EFBIG, "ファイルが大きすぎます。"},
    {EISDIR, "ファイルではなくフォルダです。"},
    {EXDEV, "別のディスクへは移せない項目です。"},
    {ENOTDIR, "フォルダのあるべき場所にファイルがあります。"},
    {EEXIST, "同じ名前の項目がすでにあります。"},
    {ELOOP, "シンボリックリンクが循環しているか、多すぎます。"},
    {ENAMETOOLONG, "ファイル名が長すぎます。"},
    {EIO, "ディスクの読み書き中にエラーが起きました。"},
    {EMFILE, "開いているファイルが多すぎます。"},
    {ENFILE, "開いているファイルが多すぎます。"},
    {ENOMEM, "メモリが足りません。"},
    {EBUSY, "項目が使用中です。"},
    {EMLINK, "フォルダの中の項目が多すぎます。"},
};

} // namespace

QString fromErrno(int error, const QString &otherwise)
{
    // No errno constant is 0, so an error of 0 matches no row and falls through to the last
    // return.
    for (const Reason &r : kReasons)
        if (r.error == error)
            return QString::fromUtf8(r.text);
    // Any other number is still said in Japanese, with the system's own words for it.
    if (error != 0)
        return QStringLiteral("システムのエラーです（%1）。").arg(QString::fromLocal8Bit(std::strerror(error)));
    return otherwise.isEmpty() ? QStringLiteral("原因不明のエラーです。") : otherwise;
}

QString fromDevice(int error, QFileDevice::FileError kind, const QString &deviceText)
{
    // A system number wins over the device's kind: ENOSPC gives the full-disk sentence whatever
    // kind says.
    if (error != 0)
        return fromErrno(error, deviceText);
    // Borrows the EACCES row, so a refusal reads the same with or without a number.
    if (kind == QFileDevice::PermissionsError)
        return fromErrno(EACCES);
    // Passing 0 selects deviceText, or the unknown-cause sentence when that is empty.
    return fromErrno(0, deviceText);
}

} // namespace filereason
