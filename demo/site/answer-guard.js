// 作答页：答案与打开时或上次提交时不同，离开页面（关闭窗口、跳转）前先询问。
(function () {
  var form = document.querySelector('form');
  if (!form) return;
  function answers() { return new URLSearchParams(new FormData(form)).toString(); }
  var saved = answers();
  // 提交后答案已交给服务器，不再询问。
  form.addEventListener('submit', function () { saved = answers(); });
  window.addEventListener('beforeunload', function (e) {
    if (answers() === saved) return;
    e.preventDefault();
    e.returnValue = '';
  });
})();
