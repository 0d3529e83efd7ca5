#pragma once
// The reason a system call failed, as the user reads it: the error number
// in Japanese words (the C library speaks the machine's own locale, English
// on most machines). UTF-8, without Qt, so that the mail library gives its
// reasons in the same words as the windows do.
#include <cerrno>
#include <string>

namespace oserror {

// Japanese words for the reasons a user meets with files, folders and
// connections, else "エラー番号 n".
inline std::string errnoWords(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return "アクセスが拒否されました";
    case ENOENT: return "ファイルまたはフォルダが見つかりません";
    case ENOTDIR: return "パスの途中にフォルダでないものがあります";
    case EISDIR: return "同じ名前のフォルダがあります";
    case EEXIST: return "同じ名前のファイルがすでにあります";
    case ENOTEMPTY: return "フォルダが空ではありません";
    case ENOSPC: return "ディスクの空き容量が足りません";
    case EDQUOT: return "ディスクの使用量の上限に達しました";
    case EROFS: return "書き込みのできないディスクです";
    case ENAMETOOLONG: return "ファイル名が長すぎます";
    case EMFILE:
    case ENFILE: return "開いているファイルが多すぎます";
    case EBUSY:
    case ETXTBSY: return "ファイルが使用中です";
    case EIO: return "ディスクの読み書きに失敗しました";
    case EFBIG: return "ファイルが大きすぎます";
    case ELOOP: return "リンクの参照が多すぎます";
    case EXDEV: return "別のディスクへは移動できません";
    case EINVAL: return "ファイル名または操作が正しくありません";
    case ENOMEM: return "メモリが足りません";
    case EINTR: return "操作が中断されました";
    case EAGAIN: return "ファイルが一時的に使用できません";
    case ECONNREFUSED: return "接続を拒否されました";
    case ETIMEDOUT: return "接続の待ち時間を過ぎました";
    case ECONNRESET: return "接続が相手側からリセットされました";
    case ECONNABORTED: return "接続が中断されました";
    case EPIPE: return "接続が切れました";
    case ENOTCONN: return "接続していません";
    case EHOSTUNREACH: return "サーバーに到達できません";
    case EHOSTDOWN: return "サーバーが停止しています";
    case ENETUNREACH: return "ネットワークに到達できません";
    case ENETDOWN: return "ネットワークが停止しています";
    case ENETRESET: return "ネットワークの接続がリセットされました";
    case EADDRNOTAVAIL: return "このアドレスは使えません";
    case EAFNOSUPPORT: return "この種類のアドレスには接続できません";
    case ENOBUFS: return "ネットワークのバッファが足りません";
    default: return "エラー番号 " + std::to_string(err);
  }
}

}  // namespace oserror
